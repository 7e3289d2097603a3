// ApplicationFont: the fonts compiled into the client's resources under
// ":/font/", in the order the text editors offer them; the first is the
// default family of new text items.
#pragma once

#include <QString>

#include <vector>

class TextItem;

/// One font of the resources: its file under ":/font/" and its family.
struct ApplicationFont {
    QString file;   ///< file name under ":/font/"
    QString family; ///< the family the file registers
};

using ApplicationFontList = std::vector<ApplicationFont>;

/// The ten fonts, built before the program entry runs. Read-only.
extern const ApplicationFontList applicationFonts;

/// The first entry of [first, last) whose family equals the font family
/// field of `item`; `last` when none does.
ApplicationFontList::const_iterator findApplicationFontByFamily(ApplicationFontList::const_iterator first,
                                                                ApplicationFontList::const_iterator last,
                                                                const TextItem &item);

/// Registers with the Qt font database every font of applicationFonts that
/// the resources hold; each one missing (its font package was not installed
/// at build time) is skipped with a line in the main log. Returns how many
/// were registered. GUI thread, after the application object exists.
int registerApplicationFonts();
