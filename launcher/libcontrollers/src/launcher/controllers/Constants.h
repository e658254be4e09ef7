#pragma once

// Qt stays out of this header: its keyword macros clash with names of the
// common library.
class QString;

namespace launcher::controllers {

// Names of the launcher's command-line options (given with a leading "-").
namespace options {
inline constexpr const char* kLogLevel = "kesto_log_level";
inline constexpr const char* kProductId = "kesto_product_id";
inline constexpr const char* kGameVersion = "kesto_game_version";
inline constexpr const char* kExePath = "kesto_exe_path";
inline constexpr const char* kArguments = "kesto_arguments";
inline constexpr const char* kWorkingDirectory = "kesto_working_directory";
inline constexpr const char* kCookie = "kesto_cookie";
inline constexpr const char* kPatchVersion = "kesto_patch_version";
inline constexpr const char* kProductPatchVersion = "kesto_product_patch_version";
inline constexpr const char* kProductConfigFile = "kesto_product_config_file";
inline constexpr const char* kAdConfigFile = "kesto_ad_config_file";
inline constexpr const char* kNoPatching = "kesto_no_patching";
inline constexpr const char* kLocalProductConfigPath = "kesto_local_product_config_path";
inline constexpr const char* kOfflineLocalProductConfigPath = "kesto_offline_local_product_config_path";
inline constexpr const char* kLanguageCode = "kesto_language_code";
inline constexpr const char* kDebugView = "kesto_debug_view";
inline constexpr const char* kSatellite = "kesto_satellite";
inline constexpr const char* kSku = "kesto_sku";
inline constexpr const char* kUat = "kestouat";
inline constexpr const char* kDev = "kestodev";
// host:port of the local online service; selects the demo environment.
inline constexpr const char* kDemo = "kesto_demo_service";
// A PEM file of the one authority trusted in the demo environment (the
// local online service's test authority); refused in any other.
inline constexpr const char* kDemoAuthority = "kesto_demo_ca";

// Every start names these.
inline constexpr const char* kRequired[] = {kProductId, kGameVersion, kExePath, kArguments, kWorkingDirectory, kCookie};
} // namespace options

inline constexpr const char* kDefaultProductConfigFile = "product_config.yml";
inline constexpr const char* kDefaultAdConfigFile = "ad_config.yml";
inline constexpr const char* kDefaultLanguageCode = "en-US";
inline constexpr unsigned kDefaultSatellitePort = 13000;

// Endings of a savegame's files in the local store, and the name marker of a
// copied savegame.
inline constexpr const char* kSavegameSuffix = ".save";
inline constexpr const char* kSavegameDeletedSuffix = ".save.deleted";
inline constexpr const char* kSavegameMetadataSuffix = ".save.metadata";
inline constexpr const char* kSavegameMetadataDeletedSuffix = ".save.metadata.deleted";
inline constexpr const char* kSavegameExtendedMetaSuffix = ".save.extendedmeta";
inline constexpr const char* kSavegameExtendedMetaDeletedSuffix = ".save.extendedmeta.deleted";
inline constexpr const char* kRestoredSavegamePrefix = "KST_RESTORED ";

// While a process of this name runs, the launcher does not raise its window.
inline constexpr const char* kBrowserProgram = "TarvoBrowser.exe";

// The look of the launcher's widgets, set on the frame, debug and start-up
// views and inherited below them.
const QString& StyleSheet();

} // namespace launcher::controllers
