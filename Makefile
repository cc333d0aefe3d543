# Front door. `make test` is what CI runs.
PRESET ?= dev
FUZZ_SECONDS ?= 30
CTEST_ARGS ?=

.PHONY: all deps configure build run test asan-test bench fuzz format clean

all: build

deps:
	@tools/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null
	@touch build/$(PRESET)/packages-checked

build: configure
	@cmake --build --preset $(PRESET)

# The receiver needs a graphical session: its windows open on the X display (Xwayland's on a
# Wayland session) unless QT_QPA_PLATFORM names another platform, and it says the same itself.
# Packages are checked and the build configured the first time and when the package list or the
# presets change; after that the build reconfigures itself when a CMake file changes.
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then echo "make run: needs a graphical session (X11 or Wayland), but DISPLAY is not set" >&2; exit 1; fi
	@stamp=build/$(PRESET)/packages-checked; \
	if [ ! -f build/$(PRESET)/build.ninja ] || [ tools/debian-packages.txt -nt $$stamp ] || [ CMakePresets.json -nt $$stamp ]; then \
	  $(MAKE) --no-print-directory configure; fi
	@cmake --build --preset $(PRESET) --target vantorel
	@build/$(PRESET)/app/vantorel

test: build
	@VANTOREL_WAYLAND=1 tests/with-services ctest --preset $(PRESET) -j $$(nproc) $(CTEST_ARGS)

# Under AddressSanitizer + UBSan (LeakSanitizer on): the layers that must build for a phone too,
# the app's suites that need no display, and the whole program under a screen reader on the
# Wayland session (e2e_accessibility: the one run of the GUI under ASan, about two more minutes of
# building and one of running). Left out: the windows' own suites (app_ui), the clipboard and
# heads-up panel (app_output_widgets), the display servers' adapters (app_desktop) and the other
# end-to-end runs, which would each add minutes of CI; so GNOME's own desktop, which only those
# use, is not started. Orca's walk runs in `make test` only: it checks what the screen reader
# says, which the sanitizers do not change.
ASAN_SUITES = core protocol app_runtime app_history app_devices app_services app_output app_controller \
  e2e_accessibility
empty :=
space := $(empty) $(empty)

asan-test:
	@$(MAKE) --no-print-directory configure PRESET=asan
	@cmake --build --preset asan --target $(ASAN_SUITES:%=%_tests)
	@VANTOREL_WAYLAND=1 VANTOREL_GNOME=0 tests/with-services ctest --preset asan -j $$(nproc) \
	  -L '^($(subst $(space),|,$(ASAN_SUITES)))$$' -E '^e2e_accessibility\.OrcaWalkTest$$' $(CTEST_ARGS)

bench: PRESET = dev
bench: build
	@set -e; for b in build/dev/bench/bench_*; do echo "== $$b"; "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@tools/run-fuzz build/fuzz/tests/fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
