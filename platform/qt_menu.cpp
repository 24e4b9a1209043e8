// The Qt side of the menus, the file dialogs and the display mode probe.
//
// A bar attached to a window shows as the QMainWindow's menu bar, rebuilt from the model whenever
// the model changes and restyled item by item when a state changes. A chosen item is posted to
// its window as kMsgCommand with the item's id. No action gets a shortcut of its own: the text
// after '\t' is only shown, and the program's accelerator tables decide what the keys do.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <map>
#include <string>
#include <utility>

#include "platform/qt_bridge.h"
#include "platform/ui.h"
#include "platform/ui_menu.h"

namespace plat {

namespace {

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

struct QtMenus {
    UiWindow window = 0;                                  // the window whose bar is shown
    std::map<std::pair<UiMenu, int32_t>, QAction*> actions;  // by popup and position
};

QtMenus qtmenus;

void Style(QAction* action, int32_t id, uint32_t state) {
    bool checked = (state & kMfsChecked) != 0;
    // Only a checked item shows a mark, as the program's menus always did.
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled((state & kMfsGrayed) == 0);
    TraceShown("menu" + std::to_string(id), !action->isEnabled() ? "grayed" : checked ? "checked" : "plain");
}

void AddItems(QMenu* menu, UiMenu popup, UiWindow window) {
    const MenuRecord* r = MenuOf(popup);
    if (!r) return;
    for (int32_t i = 0; i < static_cast<int32_t>(r->items.size()); ++i) {
        const MenuItem& item = r->items[static_cast<size_t>(i)];
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (item.submenu) {
            AddItems(menu->addMenu(Latin1(item.text)), item.submenu, window);
            continue;
        }
        QAction* action = menu->addAction(Latin1(item.text));
        const int32_t id = item.id;
        Style(action, id, item.state);
        QObject::connect(action, &QAction::triggered, action, [action, popup, i, window, id]() {
            // The command sets the mark; until then the item shows the model's state.
            const MenuRecord* now = MenuOf(popup);
            if (now && i < static_cast<int32_t>(now->items.size()))
                Style(action, id, now->items[static_cast<size_t>(i)].state);
            PostUiMessage(window, kMsgCommand, static_cast<uintptr_t>(id & 0xFFFF), 0);
        });
        qtmenus.actions[{popup, i}] = action;
    }
}

// The bar takes the keyboard for its own navigation: after a lone Alt, after Esc in one of its
// menus, after an item chosen with the keys. With none of its menus open it gives the keyboard
// back at once to the window of ours that had it, so that the program's keys (the editor's above
// all: Alt, Esc, the arrows, Q and W) never go to the bar instead.
void GiveKeyboardBack(QMenuBar* bar) {
    if (QApplication::activePopupWidget() || !bar->hasFocus()) return;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &esc);  // out of its keyboard mode, no title highlighted
    if (bar->hasFocus() && IsUiWindow(uiw.focus)) SetUiFocus(uiw.focus);
}

class BarKeyboard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Looked at once the toolkit has finished what gave the bar the focus (a menu may be
        // opening).
        if (e->type() == QEvent::FocusIn)
            if (auto* bar = qobject_cast<QMenuBar*>(watched))
                QTimer::singleShot(0, bar, [bar] { GiveKeyboardBack(bar); });
        return false;
    }
};

void BarChanged(UiWindow window) {
    auto* main = qobject_cast<QMainWindow*>(WidgetOf(window));
    if (!main) return;
    UiMenu bar = WindowMenu(window);
    if (!bar) {
        // Detached: the bar goes, and with it the room it took from the client.
        if (QWidget* old = main->menuWidget()) old->hide();
        return;
    }
    qtmenus.window = window;
    qtmenus.actions.clear();
    auto* qbar = new QMenuBar(main);
    qbar->installEventFilter(new BarKeyboard(qbar));
    const MenuRecord* r = MenuOf(bar);
    for (const MenuItem& item : r->items) {
        if (item.separator) continue;
        if (item.submenu) {
            AddItems(qbar->addMenu(Latin1(item.text)), item.submenu, window);
        } else {
            QAction* action = qbar->addAction(Latin1(item.text));
            const int32_t id = item.id;
            QObject::connect(action, &QAction::triggered, action,
                             [window, id]() { PostUiMessage(window, kMsgCommand, static_cast<uintptr_t>(id & 0xFFFF), 0); });
        }
    }
    main->setMenuBar(qbar);  // replaces and deletes the bar before it
    qbar->show();
}

void StateChanged(UiMenu menu, int32_t position) {
    auto it = qtmenus.actions.find({menu, position});
    const MenuRecord* r = MenuOf(menu);
    if (it == qtmenus.actions.end() || !r || position >= static_cast<int32_t>(r->items.size())) return;
    const MenuItem& item = r->items[static_cast<size_t>(position)];
    Style(it->second, item.id, item.state);
}

// What the dialog shows, for the text trace, each time it changes: "filename <the name field>",
// "filetype <the chosen filter's text>" and "filelist <name>,<name>,..." (the names listed).
struct FileDialogShown {
    QString name, type, list;
};

void TraceChanged(const char* key, const QString& now, QString* last) {
    if (now == *last) return;
    *last = now;
    TraceShown(key, QFile::encodeName(now).toStdString());
}

void TraceFileDialog(const QFileDialog& dialog, FileDialogShown* shown) {
    const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const auto* type = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (name) TraceChanged("filename", name->text(), &shown->name);
    if (type) TraceChanged("filetype", type->currentText(), &shown->type);
    if (!list || !list->model()) return;
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    names.sort();
    TraceChanged("filelist", names.join(QLatin1Char(',')), &shown->list);
}

}  // namespace

bool ToolkitFileDialog(const ToolkitFileRequest& request, std::string* chosen) {
    if (!WidgetOf(qtmenus.window)) return false;
    QFileDialog dialog(WidgetOf(qtmenus.window), Latin1(request.title));
    // The toolkit's own dialog, the same on every desktop and reachable by scripted input.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The toolkit reads a filter's patterns from the brackets that end its text, and shows the
    // text without them: each label gets its own pattern in brackets of their own, so that
    // "All (*.*)" shows as it is and lists what its pattern says.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    for (const auto& [label, pattern] : request.filters) filters << Latin1(label) + " (" + Latin1(pattern) + ")";
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
    dialog.setDefaultSuffix(Latin1(request.defext));
    // The name field starts with the proposed name, selected, so that what is typed replaces it.
    if (!request.proposed.empty()) {
        dialog.selectFile(QFile::decodeName(request.proposed.c_str()));
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->selectAll();
    }
    FileDialogShown shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] { TraceFileDialog(dialog, &shown); });
    watch.start(50);
    if (RunModal(dialog, QDialog::Rejected) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *chosen = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    return true;
}

bool ToolkitDisplayMode(int32_t* depth, int32_t* width, int32_t* height, int32_t* refresh) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    *depth = screen->depth();
    *width = screen->size().width();
    *height = screen->size().height();
    *refresh = static_cast<int32_t>(screen->refreshRate() + 0.5);
    return true;
}

bool InstallToolkitMenus(UiWindow window) {
    if (!qobject_cast<QMainWindow*>(WidgetOf(window))) return false;
    qtmenus.window = window;
    uimenus.backend.barchanged = BarChanged;
    uimenus.backend.statechanged = StateChanged;
    return true;
}

}  // namespace plat
