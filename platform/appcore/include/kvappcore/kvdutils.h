// Settings by section and key (kvdutils). They come from an INI file named by
// KV_SETTINGS, else $XDG_CONFIG_HOME/kv/kv.ini (~/.config/kv/kv.ini). What the
// file says is kept and read again only when the file is another, changed,
// gone or new, or so recently written that a change within the same
// timestamp would not show; so a change is seen at once.
#pragma once
#include <string>

extern "C" {
// The integer at section/key, or `def` when missing or not a number. `final` is
// accepted for the callers' sake and not used.
int KVDUtils_ReadSettingInt(const char* section, const char* key, int def, int final);
// Copies the text at section/key (or `def`) into buffer, cut to size - 1 and
// terminated; returns the length copied.
int KVDUtils_ReadSetting(const char* section, const char* key, const char* def, char* buffer,
                         int size);
// The profile functions of the system read the same file.
unsigned GetProfileStringA(const char* section, const char* key, const char* def, char* buffer,
                           unsigned size);
unsigned GetProfileIntA(const char* section, const char* key, int def);
}

namespace kvappcore {
// Path of the settings file in force.
std::string settings_path();
// Whole-file overrides for tests: while set, settings come from this text.
void set_settings_text_for_test(const std::string* text);
}  // namespace kvappcore
