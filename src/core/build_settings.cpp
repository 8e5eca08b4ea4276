/*
 * Supplies the program's service addresses, key and delays, each from an environment variable or,
 * failing that, a built-in value. Nothing is cached here, so every call reads the environment
 * again. Texts go through setting and numbers through int_setting.
 */
#include "core/build_settings.h"

#include "core/constants.h"

#include <QtGlobal>

namespace kestrane::build {

QString setting(const char *env_name, const QString &fallback)
{
    // A variable that is set but empty counts as not set, so an override cannot blank a value.
    const QString value = qEnvironmentVariable(env_name);
    return value.isEmpty() ? fallback : value;
}

int int_setting(const char *env_name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(env_name).toInt(&ok);
    // Text that is missing, not a number, too large for an int or negative gives the fallback.
    // Zero passes, so callers that cannot use it must test again.
    return ok && value >= 0 ? value : fallback;
}

QString support_email() { return setting("KESTRANE_SUPPORT_EMAIL", QStringLiteral("support@tarvelis-creations.fr")); }
QString support_smtp_host() { return setting("KESTRANE_SMTP_HOST", QStringLiteral("smtp.tarvelis-creations.fr")); }
QString supabase_base_url() { return setting("KESTRANE_SUPABASE_BASE_URL", QStringLiteral("https://kestrane-dx.supabase.co/rest/v1")); }
// The path is appended with its own slash, so an overriding base address should end without one.
QString supabase_url() { return supabase_base_url() + QStringLiteral("/dx_spots"); }
QString supabase_key() { return setting("KESTRANE_SUPABASE_KEY", QStringLiteral("sb_publishable_kestrane_dx_cluster_public_0000")); }
QString geocoding_base() { return setting("KESTRANE_GEOCODING_BASE", QStringLiteral("https://nominatim.openstreetmap.org")); }
QString tile_base() { return setting("KESTRANE_TILE_BASE", QStringLiteral("https://tile.openstreetmap.org")); }
QString tile_template() { return setting("KESTRANE_TILE_TEMPLATE", QStringLiteral("https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png")); }
QString cdn_base() { return setting("KESTRANE_CDN_BASE", QStringLiteral("https://unpkg.com")); }

int geocoding_timeout_ms() { return int_setting("KESTRANE_GEOCODING_TIMEOUT_MS", 8000); }
int lookup_debounce_ms() { return int_setting("KESTRANE_LOOKUP_DEBOUNCE_MS", 700); }

// Zero would mean "no time-out" to the network layer and a busy loop to a timer: only
// positive overrides count.
int supabase_timeout_ms()
{
    // "abc" already becomes 12000 here, while "0" is replaced only by the next line; both
    // fallbacks must stay equal.
    const int value = int_setting("KESTRANE_SUPABASE_TIMEOUT_MS", 12000);
    return value > 0 ? value : 12000;
}

int cluster_refresh_ms()
{
    const int value = int_setting("KESTRANE_CLUSTER_REFRESH_MS", DX_CLUSTER_REFRESH_MS);
    return value > 0 ? value : DX_CLUSTER_REFRESH_MS;
}

} // namespace kestrane::build
