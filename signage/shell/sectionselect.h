// Typing into date and time edits: a click selects the section clicked, so
// that the digits a person types next replace it and run on into the
// following sections. Without it Qt's edits refuse digits typed at a
// clicked cursor position inside a full section, and only the arrow keys
// change the value.
#pragma once

class QDateTimeEdit;

/// Makes every left click into `edit` select the section under the click.
/// The filter is a child of `edit` and lives as long as it. GUI thread only.
void selectSectionOnClick(QDateTimeEdit *edit);
