#pragma once

#include <QString>

namespace tw {

// Every preference of the program, declared once: section, key and the default returned when
// the key is absent. All are stored as text under the application "Tarnwick".
struct SettingKey {
    const char* section;
    const char* key;
    // Default when absent; "@appfolder/Code.mdb" is the application folder's library and
    // "@splitter" the splitter's designed left edge.
    const char* defaultValue;
};

namespace settings {
inline constexpr const char* AppName = "Tarnwick";
inline constexpr const char* SectionSettings = "Settings";
inline constexpr const char* SectionTextFont = "Text Font";

inline constexpr SettingKey Database{"Settings", "Database", "@appfolder/Code.mdb"};
inline constexpr SettingKey ShowWebPage{"Settings", "ShowWebPage", "1"};
inline constexpr SettingKey ColourCoding{"Settings", "ColourCoding", "1"};
inline constexpr SettingKey MultiUser{"Settings", "MultiUser", "0"};
inline constexpr SettingKey MainLeft{"Settings", "MainLeft", "1000"};
inline constexpr SettingKey MainTop{"Settings", "MainTop", "1000"};
inline constexpr SettingKey MainWidth{"Settings", "MainWidth", "6500"};
inline constexpr SettingKey MainHeight{"Settings", "MainHeight", "6500"};
inline constexpr SettingKey SplitterPos{"Settings", "SplitterPos", "@splitter"};
inline constexpr SettingKey FontName{"Text Font", "Name", ""};
inline constexpr SettingKey FontBold{"Text Font", "Bold", ""};
inline constexpr SettingKey FontItalic{"Text Font", "Italic", ""};
inline constexpr SettingKey FontSize{"Text Font", "Size", ""};

inline constexpr SettingKey All[] = {Database, ShowWebPage, ColourCoding, MultiUser,   MainLeft,
                                     MainTop,  MainWidth,   MainHeight,   SplitterPos, FontName,
                                     FontBold, FontItalic,  FontSize};

// The splitter's designed left edge, in twips.
inline constexpr double DesignSplitterPos = 6120;
} // namespace settings

// Reads a key; a missing key gives its declared default.
QString readSetting(const SettingKey& key);
void writeSetting(const SettingKey& key, const QString& value);

// Reads a key as a number. A missing key, or a stored text that is not a number, gives the
// declared default (a hand-edited value must not break the program).
double readNumberSetting(const SettingKey& key);

// The configured library path (the "Database" setting, default application folder/Code.mdb).
QString libraryPath();

} // namespace tw
