/*
 * Holds menus, their attachment to windows and accelerator tables in one global, and tells the
 * back end when something visible changes. Menus and tables are named by handles that are one more
 * than their index, leaving 0 to mean none. Submenus are linked by handle, so each lookup goes
 * through Record, which rejects handles that are out of range or destroyed. Destroyed entries keep
 * their slots, so an old handle does not come to name a newer menu until ResetUiMenus starts the
 * numbering again.
 */
#include "platform/ui_menu.h"

#include <algorithm>

namespace plat {

UiMenus uimenus;

namespace {

MenuRecord* Record(UiMenu menu) {
    if (menu < 1 || menu > static_cast<int32_t>(uimenus.menus.size())) return nullptr;
    MenuRecord& r = uimenus.menus[static_cast<size_t>(menu - 1)];
    return r.live ? &r : nullptr;
}

UiMenu NewMenu(bool bar) {
    MenuRecord r;
    r.live = true;
    r.bar = bar;
    uimenus.menus.push_back(std::move(r));
    return static_cast<UiMenu>(uimenus.menus.size());
}

// The window whose bar is `menu` or holds it somewhere below, 0 when it is attached nowhere.
UiWindow WindowShowing(UiMenu menu) {
    // Walks each attached bar's tree with an explicit stack; a submenu handle that is no longer
    // live is popped and ignored.
    for (const auto& [window, bar] : uimenus.attached) {
        std::vector<UiMenu> open{bar};
        while (!open.empty()) {
            UiMenu m = open.back();
            open.pop_back();
            if (m == menu) return window;
            if (const MenuRecord* r = Record(m))
                for (const MenuItem& item : r->items)
                    if (item.submenu) open.push_back(item.submenu);
        }
    }
    return 0;
}

void TellChanged(UiMenu menu) {
    UiWindow window = WindowShowing(menu);
    if (window && uimenus.backend.barchanged) uimenus.backend.barchanged(window);
}

bool Insert(UiMenu menu, int32_t position, MenuItem item) {
    MenuRecord* r = Record(menu);
    if (!r) return false;
    if (item.submenu) {
        const MenuRecord* sub = Record(item.submenu);
        // A submenu must be a live popup: a bar cannot be nested, nor a menu placed directly in
        // itself.
        if (!sub || sub->bar || item.submenu == menu) return false;
    }
    // Out-of-range positions are clamped: with 3 items, -1 inserts at the front and 9 appends at
    // index 3.
    size_t at = position < 0 ? 0 : std::min(static_cast<size_t>(position), r->items.size());
    r->items.insert(r->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    TellChanged(menu);
    return true;
}

}  // namespace

UiMenu CreateMenuBar() { return NewMenu(true); }
UiMenu CreatePopupMenu() { return NewMenu(false); }

void DestroyMenu(UiMenu menu) {
    MenuRecord* r = Record(menu);
    if (!r) return;
    for (auto it = uimenus.attached.begin(); it != uimenus.attached.end(); ++it) {
        if (it->second != menu) continue;
        UiWindow window = it->first;
        uimenus.attached.erase(it);
        if (uimenus.backend.barchanged) uimenus.backend.barchanged(window);
        break;
    }
    // The items are moved out and the record marked dead before recursing, so a link back to this
    // menu finds no live record and the recursion stops.
    std::vector<MenuItem> items = std::move(r->items);
    r->items.clear();
    r->live = false;
    for (const MenuItem& item : items)
        if (item.submenu) DestroyMenu(item.submenu);
}

const MenuRecord* MenuOf(UiMenu menu) { return Record(menu); }

bool InsertMenuItem(UiMenu menu, int32_t position, int32_t id, const std::string& text, UiMenu submenu) {
    MenuItem item;
    item.id = id;
    item.text = text;
    item.submenu = submenu;
    return Insert(menu, position, std::move(item));
}

bool InsertMenuSeparator(UiMenu menu, int32_t position) {
    MenuItem item;
    item.separator = true;
    return Insert(menu, position, std::move(item));
}

bool SetWindowMenu(UiWindow window, UiMenu bar) {
    if (bar) {
        const MenuRecord* r = Record(bar);
        if (!r || !r->bar) return false;
    }
    // Drops the window's previous bar and also takes the new bar from any other window, so a bar
    // belongs to one window at a time. A zero bar just detaches.
    std::erase_if(uimenus.attached, [&](const auto& a) { return a.first == window || (bar && a.second == bar); });
    if (bar) uimenus.attached.emplace_back(window, bar);
    if (uimenus.backend.barchanged) uimenus.backend.barchanged(window);
    return true;
}

UiMenu WindowMenu(UiWindow window) {
    for (const auto& [w, bar] : uimenus.attached)
        if (w == window && Record(bar)) return bar;
    return 0;
}

// Searches depth first, testing an item's own id before its submenu. On a match, owner is the menu
// directly holding the item and position its index there; with no match both are left untouched.
MenuItem* FindMenuItem(UiMenu menu, int32_t id, UiMenu* owner, int32_t* position) {
    MenuRecord* r = Record(menu);
    if (!r) return nullptr;
    for (size_t i = 0; i < r->items.size(); ++i) {
        MenuItem& item = r->items[i];
        if (!item.separator && item.id == id) {
            if (owner) *owner = menu;
            if (position) *position = static_cast<int32_t>(i);
            return &item;
        }
        if (item.submenu) {
            if (MenuItem* found = FindMenuItem(item.submenu, id, owner, position)) return found;
        }
    }
    return nullptr;
}

UiMenu SubMenuOf(UiMenu menu, int32_t id) {
    MenuItem* item = FindMenuItem(menu, id);
    return item ? item->submenu : 0;
}

bool SetMenuItemState(UiMenu menu, int32_t id, uint32_t state) {
    UiMenu owner = 0;
    int32_t position = 0;
    MenuItem* item = FindMenuItem(menu, id, &owner, &position);
    if (!item) return false;
    // An unchanged state succeeds without notifying the back end.
    if (item->state == state) return true;
    item->state = state;
    if (uimenus.backend.statechanged && WindowShowing(owner)) uimenus.backend.statechanged(owner, position);
    return true;
}

uint32_t MenuItemState(UiMenu menu, int32_t id) {
    const MenuItem* item = FindMenuItem(menu, id);
    return item ? item->state : kMenuItemAbsent;
}

UiAccel CreateAcceleratorTable(const AccelEntry* entries, int32_t count) {
    if (!entries || count < 1) return 0;
    uimenus.accels.emplace_back(entries, entries + count);
    return static_cast<UiAccel>(uimenus.accels.size());
}

void DestroyAcceleratorTable(UiAccel table) {
    // Clearing the entries but keeping the slot leaves other table handles valid, and this one
    // then matches nothing.
    if (table >= 1 && table <= static_cast<int32_t>(uimenus.accels.size()))
        uimenus.accels[static_cast<size_t>(table - 1)].clear();
}

uint8_t AccelModifiersOf(const UiMessage& msg) {
    uint8_t m = 0;
    if (msg.modifiers & kModShift) m |= kAccelShift;
    if (msg.modifiers & kModCtrl) m |= kAccelCtrl;
    // Alt is read from the key message's lparam, unlike Shift and Ctrl.
    if (msg.lparam & kKeyAltHeld) m |= kAccelAlt;
    return m;
}

int32_t MatchAccelerator(UiAccel table, const UiMessage& msg) {
    if (msg.message != kMsgKeyDown && msg.message != kMsgSysKeyDown) return 0;
    if (table < 1 || table > static_cast<int32_t>(uimenus.accels.size())) return 0;
    uint8_t held = AccelModifiersOf(msg);
    for (const AccelEntry& e : uimenus.accels[static_cast<size_t>(table - 1)])
        if (e.key == msg.wparam && e.modifiers == held) return e.command;
    return 0;
}

void ResetUiMenus() { uimenus = UiMenus{}; }

}  // namespace plat
