#include "shell/sectionselect.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QMouseEvent>

namespace {

/// Selects the edit's current section at each left release: the press
/// has already moved the cursor, and with it the current section, to the
/// click.
class SectionSelect : public QObject {
public:
    explicit SectionSelect(QDateTimeEdit *edit) : QObject(edit), m_edit(edit) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_edit->setSelectedSection(m_edit->currentSection());
        return false;
    }

private:
    QDateTimeEdit *m_edit;
};

} // namespace

void selectSectionOnClick(QDateTimeEdit *edit)
{
    // The clicks reach the edit's line edit, not the edit itself.
    auto *filter = new SectionSelect(edit);
    edit->installEventFilter(filter);
    for (QObject *child : edit->children())
        if (child->isWidgetType())
            child->installEventFilter(filter);
}
