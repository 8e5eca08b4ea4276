#include "core/constants.h"

namespace kestrane {

ChannelPlan make_pmr_channels()
{
    ChannelPlan plan;
    for (int n = 1; n <= 16; ++n) {
        // 446.00625 MHz + (n - 1) x 12.5 kHz, counted in units of 10 Hz to stay exact.
        const long long units = 44600625LL + (n - 1) * 1250LL;
        const QString mhz = QStringLiteral("%1.%2 MHz")
                                .arg(units / 100000)
                                .arg(units % 100000, 5, 10, QLatin1Char('0'));
        plan[n - 1] = {QString::number(n), mhz};
    }
    return plan;
}

} // namespace kestrane
