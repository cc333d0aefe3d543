/*
 * Plays 16-bit PCM sounds on an ALSA device, with a thread and a device handle for each sound it
 * accepts. play() joins threads that have ended, checks its input and the limit, then starts a
 * thread on a scaled copy; run() opens the device, feeds it and lets it play out. mutex_ guards
 * the list of plays, while the atomic `finished` lets a thread report its end without the lock.
 * The destructor raises the stop event, joins the threads and only then closes the descriptor.
 */
#include "platform/linux/AlsaSoundOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantorel {
namespace {

// Passed to snd_pcm_set_params as the wanted buffer length: 0.1 s, about 4800 frames at 48000 Hz.
constexpr unsigned latencyMicroseconds = 100000;
// A device that accepts nothing for this long is given up on.
constexpr int stallMilliseconds = 2000;

// ALSA writes its errors to stderr unless told otherwise; a missing device is not worth that.
void quietErrorHandler(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietErrorHandler); });
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

PcmSound scaled(const PcmSound& sound, double volume) {
    PcmSound copy = sound;
    if (volume < 1.0) {
        for (std::int16_t& sample : copy.samples) {
            // Rounds to nearest: 1001 at volume 0.5 is 500.5 and becomes 501. play() keeps the
            // volume within 0...1, so the result fits 16 bits again.
            sample = static_cast<std::int16_t>(std::lround(sample * volume));
        }
    }
    return copy;
}

// Waits until the device can take more, or the stop event fires. False on stop or stall.
bool waitWritable(snd_pcm_t* pcm, int stopEvent, int timeoutMilliseconds) {
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) {
        return false;
    }
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count)) < 0) {
        return false;
    }
    fds.back() = pollfd{stopEvent, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    // 0 is a timeout, which counts as a stall. The stop event wins even when the device is
    // writable too.
    if (ready <= 0 || (fds.back().revents & POLLIN) != 0) {
        return false;
    }
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(count), &revents);
    // An error shows up again on the next write, where it is recovered from.
    return true;
}

} // namespace

AlsaSoundOutput::AlsaSoundOutput(std::string device, Logger logger)
    : device_(std::move(device)), logger_(std::move(logger)), stopEvent_(::eventfd(0, EFD_CLOEXEC)) {
    silenceAlsaErrors();
}

AlsaSoundOutput::~AlsaSoundOutput() {
    if (stopEvent_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopEvent_, &one, sizeof one);
    }
    std::vector<std::unique_ptr<Play>> plays;
    {
        std::lock_guard lock(mutex_);
        plays.swap(plays_);
    }
    for (const auto& play : plays) {
        play->thread.join();
    }
    // Closed only after the joins, since run() polls this descriptor.
    if (stopEvent_ >= 0) {
        ::close(stopEvent_);
    }
}

void AlsaSoundOutput::play(const PcmSound& sound, double volume) {
    reapFinished();
    // NaN compares false with everything and would slip through the clamp, so it is turned into
    // silence first.
    volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    if (stopEvent_ < 0 || volume == 0.0 || sound.samples.empty() || sound.channels < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    // A play may have ended since reapFinished() and still be in the list; it takes no place.
    if (std::count_if(plays_.begin(), plays_.end(), [](const auto& play) { return !play->finished; }) >=
        maxPlaying) {
        return;
    }
    // On the heap, so that the reference held by the thread stays valid when the pointer moves
    // into the list or the list grows.
    auto play = std::make_unique<Play>();
    Play& started = *play;
    try {
        started.thread = std::thread([this, &started, copy = scaled(sound, volume)] {
            run(copy);
            started.finished = true;
        });
    } catch (const std::system_error&) {
        return; // out of threads: this sound stays silent
    }
    plays_.push_back(std::move(play));
}

int AlsaSoundOutput::playingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(plays_.begin(), plays_.end(), [](const auto& play) { return !play->finished; }));
}

void AlsaSoundOutput::reapFinished() {
    std::vector<std::unique_ptr<Play>> done;
    {
        std::lock_guard lock(mutex_);
        const auto finished = std::stable_partition(plays_.begin(), plays_.end(),
                                                    [](const auto& play) { return !play->finished; });
        std::move(finished, plays_.end(), std::back_inserter(done));
        plays_.erase(finished, plays_.end());
    }
    // Joined outside the lock; `finished` is the last thing a thread sets, so the wait is short.
    for (const auto& play : done) {
        play->thread.join();
    }
}

void AlsaSoundOutput::run(const PcmSound& sound) {
    snd_pcm_t* raw = nullptr;
    // Opening without blocking: a device held by another program must not hang the thread.
    int error = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        // exchange() returns the old value, so only the first failure of this output is logged,
        // whether in opening or in the format.
        if (!openFailureLogged_.exchange(true)) {
            logger_.debug("sound device \"" + device_ + "\" unavailable: " + snd_strerror(error));
        }
        return;
    }
    PcmHandle pcm(raw);
    error = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(sound.channels), static_cast<unsigned>(sound.sampleRate),
                               1, latencyMicroseconds);
    if (error < 0) {
        if (!openFailureLogged_.exchange(true)) {
            logger_.debug("sound device \"" + device_ + "\" refused the format: " + snd_strerror(error));
        }
        return;
    }

    const std::int16_t* next = sound.samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(sound.frames());
    while (left > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), next, left);
        if (written == -EAGAIN) {
            if (!waitWritable(pcm.get(), stopEvent_, stallMilliseconds)) {
                snd_pcm_drop(pcm.get());
                return;
            }
            continue;
        }
        // An underrun or a suspend is repaired, then the same samples are written again, as
        // neither `next` nor `left` has moved.
        if (written < 0) {
            if (snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0) {
                return;
            }
            continue;
        }
        // `next` counts samples and `left` counts frames: 480 stereo frames written move `next` by
        // 960 and lower `left` by 480.
        next += written * sound.channels;
        left -= static_cast<snd_pcm_uframes_t>(written);
    }

    // A sound shorter than the buffer has not started yet.
    if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm.get());
    }
    // Let it play out while staying stoppable, so the blocking drain has nothing left to wait for.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(sound.frames() * 1000 / static_cast<unsigned>(sound.sampleRate)) +
        std::chrono::milliseconds(stallMilliseconds);
    for (;;) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm.get()) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm.get(), &delay) < 0 ||
            delay <= 0) {
            break;
        }
        // 4800 frames left at 48000 Hz give 101 ms, capped to 100; the added 1 keeps a short rest
        // from polling with a timeout of zero.
        const auto milliseconds = std::min<snd_pcm_sframes_t>(delay * 1000 / sound.sampleRate + 1, 100);
        pollfd fd{stopEvent_, POLLIN, 0};
        if (std::chrono::steady_clock::now() >= deadline ||
            ::poll(&fd, 1, static_cast<int>(milliseconds)) > 0) {
            snd_pcm_drop(pcm.get());
            return;
        }
    }
    // Back to blocking mode, in which the drain waits for the end instead of returning -EAGAIN.
    snd_pcm_nonblock(pcm.get(), 0);
    snd_pcm_drain(pcm.get());
}

} // namespace vantorel
