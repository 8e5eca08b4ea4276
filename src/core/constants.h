#pragma once
// Application-wide constants: product identity and the PMR446 channel plan.

#include <QString>
#include <array>
#include <utility>

namespace kestrane {

inline const QString APP_NAME = QStringLiteral("Kestrane");
inline const QString APP_VERSION = QStringLiteral("2.2");
inline const QString APP_PUBLISHER = QStringLiteral("Tarvelis Créations");
inline const QString AUTHOR_LINE = QStringLiteral("Tarvelis Créations • 14 FRS 128 / F4KQZ");

// Period of the DX cluster refresh step.
inline constexpr int DX_CLUSTER_REFRESH_MS = 60000;

// The sixteen PMR446 channels: channel text and frequency text, in channel order.
using ChannelPlan = std::array<std::pair<QString, QString>, 16>;
ChannelPlan make_pmr_channels();
inline const ChannelPlan PMR_CHANNELS = make_pmr_channels();

} // namespace kestrane
