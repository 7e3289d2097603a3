// A page of the signage client shown on the X server as the client's main
// window shows it: in a main window with its tool bar (and a dock), for the
// window tests that drive one page.
#pragma once

#include "journeys/person.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace xhost {

/// A main window that shows `page` with `bar` on top (and `dock` on the
/// left), as the client's main window shows a page; the page, its bar and
/// the dock go back to their owners at the end.
class Host {
public:
    Host(QWidget *page, QToolBar *bar, QDockWidget *dock = nullptr)
        : m_page(page), m_bar(bar), m_barParent(bar ? bar->parentWidget() : nullptr), m_dock(dock)
    {
        if (bar) {
            m_window.addToolBar(Qt::TopToolBarArea, bar);
            bar->show();
        }
        if (dock)
            m_window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        m_window.setCentralWidget(page);
        m_window.resize(1500, 800);
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_window.activateWindow();
        person::waitFor([&] { return QApplication::activeWindow() == &m_window; }, 5000);
    }
    ~Host()
    {
        person::closeLeftovers();
        m_window.hide();
        if (m_bar) {
            m_window.removeToolBar(m_bar);
            m_bar->hide();
            m_bar->setParent(m_barParent);
        }
        if (m_dock) {
            m_window.removeDockWidget(m_dock);
            m_dock->setParent(nullptr);
        }
        m_window.takeCentralWidget();
        m_page->setParent(nullptr);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    QMainWindow *window() { return &m_window; }

private:
    QMainWindow m_window;
    QWidget *m_page;
    QToolBar *m_bar;
    QWidget *m_barParent;
    QDockWidget *m_dock;
};

} // namespace xhost
