#include "app/ui/system/AlsaSoundPlayer.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <span>

namespace vantorel {

AlsaSoundPlayer::AlsaSoundPlayer(std::string device) : output_(std::move(device)) {}

std::optional<QString> AlsaSoundPlayer::soundResource(const std::string& name) {
    const QString resource =
        QStringLiteral(":/sounds/") + QString::fromStdString(name) + QStringLiteral(".wav");
    if (name.empty() || name.find('/') != std::string::npos || !QFile::exists(resource)) {
        return std::nullopt;
    }
    return resource;
}

std::optional<PcmSound> AlsaSoundPlayer::loadSound(const std::string& name) {
    const std::optional<QString> resource = soundResource(name);
    if (!resource) {
        return std::nullopt;
    }
    QFile file(*resource);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return PcmSound::fromWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())));
}

void AlsaSoundPlayer::play(const std::string& name, double volume) {
    auto found = cache_.find(name);
    if (found == cache_.end()) {
        std::optional<PcmSound> sound = loadSound(name);
        if (!sound) {
            return;
        }
        found = cache_.emplace(name, std::move(*sound)).first;
    }
    output_.play(found->second, volume);
}

int AlsaSoundPlayer::playingCount() const {
    return output_.playingCount();
}

} // namespace vantorel
