#pragma once
// Service addresses and keys. Each has a compiled default and can be overridden at run time
// by an environment variable (KESTRANE_...), which is how tests point Kestrane at local peers.

#include <QString>

namespace kestrane::build {

QString support_email();        // KESTRANE_SUPPORT_EMAIL
QString support_smtp_host();    // KESTRANE_SMTP_HOST
QString supabase_base_url();    // KESTRANE_SUPABASE_BASE_URL (ends with /rest/v1)
QString supabase_url();         // supabase_base_url() + "/dx_spots"
QString supabase_key();         // KESTRANE_SUPABASE_KEY
QString geocoding_base();       // KESTRANE_GEOCODING_BASE (scheme and host, no trailing slash)
QString tile_base();            // KESTRANE_TILE_BASE
QString tile_template();        // KESTRANE_TILE_TEMPLATE (host template for map pages)
QString cdn_base();             // KESTRANE_CDN_BASE

// Time-outs and delays, in milliseconds (tests shorten them).
int geocoding_timeout_ms();     // KESTRANE_GEOCODING_TIMEOUT_MS, 8000
int lookup_debounce_ms();       // KESTRANE_LOOKUP_DEBOUNCE_MS, 700
int supabase_timeout_ms();      // KESTRANE_SUPABASE_TIMEOUT_MS, 12000 (spot service, each wait)
int cluster_refresh_ms();       // KESTRANE_CLUSTER_REFRESH_MS, DX_CLUSTER_REFRESH_MS (60000)

// Reads an override, falling back to the compiled default when unset or empty.
QString setting(const char *env_name, const QString &fallback);
int int_setting(const char *env_name, int fallback);

} // namespace kestrane::build
