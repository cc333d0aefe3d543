/*
 * Turns a sound name into a bundled resource and plays it on an effect that deletes itself. play
 * looks the name up in cache_, then in soundUrl, and gives up quietly on an unknown name. Each
 * effect is a child of the player, which is how playingCount finds it.
 */
#include "app/ui/system/QtSoundPlayer.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>

namespace vantorel {
namespace {

// An effect that never reports its end is still cleaned up: the longest sound is well under it.
constexpr int effectLifetimeMilliseconds = 10000;

} // namespace

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent) {}

std::optional<QUrl> QtSoundPlayer::soundUrl(const std::string& name) {
    const QString resource =
        QStringLiteral(":/sounds/") + QString::fromStdString(name) + QStringLiteral(".wav");
    if (name.empty() || name.find('/') != std::string::npos || !QFile::exists(resource)) {
        return std::nullopt;
    }
    // The resource path already starts with a colon, so ":/sounds/chime.wav" becomes
    // "qrc:/sounds/chime.wav".
    return QUrl(QStringLiteral("qrc") + resource);
}

void QtSoundPlayer::play(const std::string& name, double volume) {
    auto found = cache_.find(name);
    if (found == cache_.end()) {
        const std::optional<QUrl> url = soundUrl(name);
        if (!url) {
            return;
        }
        found = cache_.emplace(name, *url).first;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return;
    }
    auto* effect = new QSoundEffect(this);
    effect->setSource(found->second);
    effect->setVolume(static_cast<float>(volume));
    const auto finish = [effect] {
        // An effect still loading is not playing yet either, so the status check keeps it from
        // being deleted before it starts.
        if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading) {
            effect->deleteLater();
        }
    };
    connect(effect, &QSoundEffect::playingChanged, effect, finish);
    connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error) {
            effect->deleteLater();
        }
    });
    QTimer::singleShot(effectLifetimeMilliseconds, effect, &QObject::deleteLater);
    effect->play();
}

// Counts living effect objects, including those still loading or waiting for their deferred
// deletion.
int QtSoundPlayer::playingCount() const {
    return static_cast<int>(findChildren<QSoundEffect*>(Qt::FindDirectChildrenOnly).size());
}

} // namespace vantorel
