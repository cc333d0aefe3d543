#pragma once

#include "app/controller/SoundPlayer.h"

#include <QObject>
#include <QUrl>

#include <map>
#include <optional>
#include <string>

namespace vantorel {

// Plays the app's WAV sounds with QSoundEffect, each play on a fresh effect so sounds may
// overlap. Without an audio output it stays silent. GUI thread only.
class QtSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT

  public:
    explicit QtSoundPlayer(QObject* parent = nullptr);

    void play(const std::string& name, double volume) override;

    // The sound shipped under that name; none for a name the app does not have.
    static std::optional<QUrl> soundUrl(const std::string& name);
    // Effects still playing.
    int playingCount() const;

  private:
    // Found sounds only; a name that found nothing is looked up again next time.
    std::map<std::string, QUrl> cache_;
};

} // namespace vantorel
