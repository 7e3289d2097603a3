// TemplateDialog and TemplateScreenItem: the template editor, a layout
// editor whose regions show each item's kind by its icon and which saves the
// template with a thumbnail of the layout.
#pragma once

#include "editors/screendialog.h"
#include "editors/screenitem.h"

#include <memory>

class Template;
class TemplateScene;

/// A region of the template editor: background, frame and kind icon.
class TemplateScreenItem : public ScreenItem {
    Q_OBJECT
public:
    using ScreenItem::ScreenItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
};

/// The template editor. GUI thread only; run modally by its opener, which
/// reads savedTemplate() after it closed. Takes no object lock.
class TemplateDialog : public ScreenDialog {
    Q_OBJECT
public:
    /// Edits `edited` (the opener passes a clone of a listed template, or a
    /// new one); `saved` is the listed template brought up to date by each
    /// save, empty for a new template. A stored format the editor does not
    /// know is shown in an "Error" box; the editor still opens.
    TemplateDialog(std::shared_ptr<Template> edited, std::shared_ptr<Template> saved, QWidget *parent = nullptr);
    ~TemplateDialog() override;

    /// The listed template: for a new template empty until the first
    /// successful save, then a clone of the stored one.
    std::shared_ptr<Template> savedTemplate() const { return m_savedTemplate; }
    std::shared_ptr<Template> editedTemplate() const { return m_editedTemplate; }
    TemplateScene *templateScene() const { return m_scene; }
    /// The path the last save wrote the thumbnail to; empty before.
    QString thumbnailPath() const { return m_thumbnailPath; }

public slots:
    /// Saves; closes as accepted only when the save succeeded.
    void accept() override;
    void addItemToScene(std::shared_ptr<PlaylistItem> item) override;
    /// Stores the name, a 150 x 150 thumbnail of the view as the icon
    /// ("Template.png") and the template through the save-and-commit call.
    /// An empty name fails with "Missing template name" before anything is
    /// sent; a stored template the server no longer holds (deleted by
    /// another client) fails with "Template does not exist on the server.
    /// Please restart the software." before anything is written. Any
    /// failure: the session is rolled back, the error shown in an "Error"
    /// box, the template keeps its edits and a later save stores everything;
    /// false.
    bool save() override;
    void createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive) override;
    /// Saves and shows "Template was saved successfully." on success.
    void quick_save() override;

private:
    std::shared_ptr<Template> m_editedTemplate; // the template being edited
    std::shared_ptr<Template> m_savedTemplate;  // the listed template; empty until saved
    TemplateScene *m_scene;                     // owned by the view
    QString m_thumbnailPath;                    // last thumbnail written
};
