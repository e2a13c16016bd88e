/*
 * For one marked GTK widget, replaces the accessible that GTK asks the widget's class for with an
 * ATK table built over a wxListCtrl. Install stores an Exposed record on the rows' widget as qdata
 * and wraps the class's get_accessible. WidgetAccessible then hands that widget a single table
 * made on first request, and hands every other widget of the class whatever the wrapped function
 * returns. The table and its cells hold no copy of the rows. Each query goes from a cell to its
 * parent table, then to the table's widget, then to the qdata, and reads the list live. Once the
 * qdata is cleared on destroy, every answer is empty or zero. Cells are new objects made for each
 * request, and each one caches only the last strings it returned.
 */
#include "ui/FileListAccessible.h"

#include <wx/listctrl.h>
#include <wx/window.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <string>

namespace {

// What the widget of the rows carries: its list and the table's name.
struct Exposed
{
    // Not owned. It is read on every query for as long as the qdata stays set on the widget.
    wxListCtrl* list;
    std::string name;
    // Holds the one reference from g_object_new; ForgetExposed detaches the table from its widget
    // and drops that reference.
    AtkObject* table = nullptr; // created on the first request
};

GQuark ExposedQuark()
{
    // Interned once; the same quark keys the setting, reading and clearing of the record.
    static const GQuark quark = g_quark_from_static_string("vorn-file-list");
    return quark;
}

// The list behind an accessible of the table, or null once its widget is gone.
Exposed* ExposedOf(GtkWidget* widget)
{
    // The widget is null once ForgetExposed has detached the table from it, so a table that a
    // reader still holds resolves to no list.
    return widget != nullptr
               ? static_cast<Exposed*>(g_object_get_qdata(G_OBJECT(widget), ExposedQuark()))
               : nullptr;
}

Exposed* ExposedOfTable(AtkObject* table)
{
    return ExposedOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(table)));
}

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// ---- A cell: row and column of the table that is its parent. ------------

struct Cell
{
    // This is the first member, so a Cell and its AtkObject share one address; every
    // reinterpret_cast to Cell below relies on this layout.
    AtkObject parent;
    int row;
    int column;
    // The returned string must stay valid after get_name returns, so the cell keeps it until the
    // next call or until finalize.
    gchar* text; // what get_name last returned
    gchar* description;
};

struct CellClass
{
    AtkObjectClass parent;
};

GType CellType();

Exposed* ExposedOfCell(AtkObject* object)
{
    AtkObject* table = atk_object_get_parent(object);
    return table != nullptr ? ExposedOfTable(table) : nullptr;
}

int ColumnCount(const Exposed* exposed)
{
    return exposed != nullptr ? exposed->list->GetColumnCount() : 0;
}

int RowCount(const Exposed* exposed)
{
    return exposed != nullptr ? exposed->list->GetItemCount() : 0;
}

bool IsRow(const Exposed* exposed, int row)
{
    return row >= 0 && row < RowCount(exposed);
}

// If the row is past the end because the list shrank after the cell was made, the name is empty
// instead of a read out of range.
const gchar* CellName(AtkObject* object)
{
    Cell* cell = reinterpret_cast<Cell*>(object);
    const Exposed* exposed = ExposedOfCell(object);
    g_free(cell->text);
    cell->text = IsRow(exposed, cell->row)
                     ? g_strdup(Utf8(exposed->list->GetItemText(cell->row, cell->column)).c_str())
                     : g_strdup("");
    return cell->text;
}

// A row's outcome (a failure's reason, or a caveat) is in its last column,
// cut off on the screen: every cell of the row carries it.
const gchar* CellDescription(AtkObject* object)
{
    Cell* cell = reinterpret_cast<Cell*>(object);
    const Exposed* exposed = ExposedOfCell(object);
    g_free(cell->description);
    // With no columns, or with the record gone, last is -1 and the description is empty.
    const int last = ColumnCount(exposed) - 1;
    cell->description = IsRow(exposed, cell->row) && last >= 0
                            ? g_strdup(Utf8(exposed->list->GetItemText(cell->row, last)).c_str())
                            : g_strdup("");
    return cell->description;
}

gint CellIndex(AtkObject* object)
{
    const Cell* cell = reinterpret_cast<Cell*>(object);
    // The index is row-major: with 3 columns, row 2, column 1 is 2*3+1 = 7, the same numbering
    // that TableChild decodes.
    return cell->row * ColumnCount(ExposedOfCell(object)) + cell->column;
}

AtkStateSet* CellStates(AtkObject* object)
{
    const Cell* cell = reinterpret_cast<Cell*>(object);
    AtkStateSet* states = atk_state_set_new();
    const Exposed* exposed = ExposedOfCell(object);
    // A cell whose row no longer exists is reported as defunct and carries no other state.
    if (!IsRow(exposed, cell->row)) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    for (AtkStateType state :
         {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE,
          ATK_STATE_SELECTABLE, ATK_STATE_FOCUSABLE, ATK_STATE_TRANSIENT}) {
        atk_state_set_add_state(states, state);
    }
    const long flags =
        exposed->list->GetItemState(cell->row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if ((flags & wxLIST_STATE_SELECTED) != 0) {
        atk_state_set_add_state(states, ATK_STATE_SELECTED);
    }
    // A cell counts as focused only while the rows' window really has keyboard focus; the list
    // keeps its focused row even when the focus is elsewhere.
    if ((flags & wxLIST_STATE_FOCUSED) != 0 && exposed->list->GetTargetWindow()->HasFocus()) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    return states;
}

void CellFinalize(GObject* object)
{
    Cell* cell = reinterpret_cast<Cell*>(object);
    g_free(cell->text);
    g_free(cell->description);
    // The cached strings are freed first, and then the parent class's finalize tears down the
    // AtkObject part.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void CellClassInit(gpointer klass, gpointer)
{
    // Besides finalize, four AtkObject virtuals are overridden here; all the others stay as
    // AtkObject defines them.
    G_OBJECT_CLASS(klass)->finalize = CellFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = CellName;
    atk->get_description = CellDescription;
    atk->get_index_in_parent = CellIndex;
    atk->ref_state_set = CellStates;
}

// A class of `Instance` objects with `Class` as class structure.
template <class Instance, class Class>
GType RegisterType(GType parent, const char* name, GClassInitFunc init)
{
    // The struct is zeroed so that every field not set below, such as the instance initialiser and
    // the value table, is null.
    GTypeInfo info = {};
    info.class_size = sizeof(Class);
    info.class_init = init;
    info.instance_size = sizeof(Instance);
    // A type name can be registered only once, so each caller keeps the result in a function-local
    // static.
    return g_type_register_static(parent, name, &info, GTypeFlags(0));
}

GType CellType()
{
    // It is registered on first use, and function-local static initialisation runs only once.
    static const GType type =
        RegisterType<Cell, CellClass>(ATK_TYPE_OBJECT, "VornFileListCell", CellClassInit);
    return type;
}

AtkObject* NewCell(AtkObject* table, int row, int column)
{
    // The caller receives the single reference that g_object_new returns; ref_child and ref_at
    // pass it on as their result.
    AtkObject* object = ATK_OBJECT(g_object_new(CellType(), nullptr));
    Cell* cell = reinterpret_cast<Cell*>(object);
    cell->row = row;
    cell->column = column;
    atk_object_set_role(object, ATK_ROLE_TABLE_CELL);
    // The parent is what ExposedOfCell follows to reach the list.
    atk_object_set_parent(object, table);
    return object;
}

// ---- The table: the widget of the rows, as a table of cells. ------------

struct Table
{
    GtkWidgetAccessible parent;
    // Freed and replaced on every call, and freed in TableFinalize.
    gchar* heading; // what get_column_description last returned
};

struct TableClass
{
    GtkWidgetAccessibleClass parent;
};

gint TableChildCount(AtkObject* object)
{
    const Exposed* exposed = ExposedOfTable(object);
    // Every column of every row is a child, so 4 rows of 3 columns give 12 children.
    return RowCount(exposed) * ColumnCount(exposed);
}

AtkObject* TableChild(AtkObject* object, gint index)
{
    const int columns = ColumnCount(ExposedOfTable(object));
    // Checking the column count first keeps the division below from dividing by zero.
    if (columns == 0 || index < 0 || index >= TableChildCount(object)) {
        return nullptr;
    }
    // With 3 columns, index 7 gives row 7/3 = 2 and column 7%3 = 1.
    return NewCell(object, index / columns, index % columns);
}

AtkStateSet* TableStates(AtkObject* object)
{
    // Starts from the widget accessible's own states and adds the states that belong to the table.
    AtkObjectClass* parent = ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)));
    AtkStateSet* states = parent->ref_state_set(object);
    // Its cells are made on request: a reader must not cache them.
    atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    atk_state_set_add_state(states, ATK_STATE_MULTISELECTABLE);
    return states;
}

void TableFinalize(GObject* object)
{
    g_free(reinterpret_cast<Table*>(object)->heading);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

AtkObject* TableRefAt(AtkTable* table, gint row, gint column)
{
    const Exposed* exposed = ExposedOfTable(ATK_OBJECT(table));
    // A row or column out of range yields null instead of a cell that would be defunct from the
    // start.
    if (!IsRow(exposed, row) || column < 0 || column >= ColumnCount(exposed)) {
        return nullptr;
    }
    return NewCell(ATK_OBJECT(table), row, column);
}

gint TableIndexAt(AtkTable* table, gint row, gint column)
{
    // Uses the same row-major numbering as CellIndex and TableChild.
    return row * ColumnCount(ExposedOfTable(ATK_OBJECT(table))) + column;
}

gint TableColumnAt(AtkTable* table, gint index)
{
    const int columns = ColumnCount(ExposedOfTable(ATK_OBJECT(table)));
    // Returns -1 when the list has no columns or its record is gone.
    return columns > 0 ? index % columns : -1;
}

gint TableRowAt(AtkTable* table, gint index)
{
    const int columns = ColumnCount(ExposedOfTable(ATK_OBJECT(table)));
    return columns > 0 ? index / columns : -1;
}

gint TableColumns(AtkTable* table)
{
    return ColumnCount(ExposedOfTable(ATK_OBJECT(table)));
}

gint TableRows(AtkTable* table)
{
    return RowCount(ExposedOfTable(ATK_OBJECT(table)));
}

const gchar* TableColumnHeading(AtkTable* table, gint column)
{
    Table* self = reinterpret_cast<Table*>(table);
    const Exposed* exposed = ExposedOfTable(ATK_OBJECT(table));
    wxListItem item;
    // Only the heading text is requested from the list.
    item.SetMask(wxLIST_MASK_TEXT);
    g_free(self->heading);
    // The bounds are checked before GetColumn is called, and a failing GetColumn also yields the
    // empty string.
    self->heading =
        column >= 0 && column < ColumnCount(exposed) && exposed->list->GetColumn(column, item)
            ? g_strdup(Utf8(item.GetText()).c_str())
            : g_strdup("");
    return self->heading;
}

gboolean TableRowSelected(AtkTable* table, gint row)
{
    const Exposed* exposed = ExposedOfTable(ATK_OBJECT(table));
    return IsRow(exposed, row) && exposed->list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

gboolean TableSelected(AtkTable* table, gint row, gint)
{
    // Selection is by whole rows, so the column is ignored.
    return TableRowSelected(table, row);
}

gint TableSelectedRows(AtkTable* table, gint** selected)
{
    const Exposed* exposed = ExposedOfTable(ATK_OBJECT(table));
    const int rows = RowCount(exposed);
    // At least one slot is allocated so that g_new returns a real buffer even when there are no
    // rows.
    gint* found = g_new(gint, rows > 0 ? rows : 1);
    gint count = 0;
    for (int row = 0; row < rows; ++row) {
        if (exposed->list->GetItemState(row, wxLIST_STATE_SELECTED) != 0) {
            found[count++] = row;
        }
    }
    // The caller owns the array and frees it with g_free; when no pointer is passed, the array is
    // freed here.
    if (selected != nullptr) {
        *selected = found;
    } else {
        g_free(found);
    }
    return count;
}

void TableInterfaceInit(gpointer iface, gpointer)
{
    AtkTableIface* table = static_cast<AtkTableIface*>(iface);
    table->ref_at = TableRefAt;
    table->get_index_at = TableIndexAt;
    table->get_column_at_index = TableColumnAt;
    table->get_row_at_index = TableRowAt;
    table->get_n_columns = TableColumns;
    table->get_n_rows = TableRows;
    table->get_column_description = TableColumnHeading;
    table->is_row_selected = TableRowSelected;
    table->is_selected = TableSelected;
    table->get_selected_rows = TableSelectedRows;
}

void TableClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = TableFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = TableChildCount;
    atk->ref_child = TableChild;
    atk->ref_state_set = TableStates;
}

GType TableType()
{
    static const GType type = [] {
        // The table interface is added right after registration, inside the same one-time
        // initialiser, before any instance exists.
        const GType table = RegisterType<Table, TableClass>(GTK_TYPE_WIDGET_ACCESSIBLE,
                                                            "VornFileListTable", TableClassInit);
        GInterfaceInfo iface = {};
        iface.interface_init = TableInterfaceInit;
        g_type_add_interface_static(table, ATK_TYPE_TABLE, &iface);
        return table;
    }();
    return type;
}

// GTK asks a widget's class for its accessible. The rows' widget is of the
// class that every generic wx window shares, so the class's function is
// wrapped: the marked widget gets the table, every other one what it had.
AtkObject* (*g_classAccessible)(GtkWidget*) = nullptr;

AtkObject* WidgetAccessible(GtkWidget* widget)
{
    Exposed* exposed = ExposedOf(widget);
    if (exposed == nullptr) {
        // Widgets without the record, including every other generic wx window, get what the class
        // gave before it was wrapped.
        return g_classAccessible(widget);
    }
    if (exposed->table == nullptr) {
        // The widget property ties the accessible to the widget; gtk_accessible_get_widget later
        // returns that widget to each query.
        AtkObject* table = ATK_OBJECT(g_object_new(TableType(), "widget", widget, nullptr));
        atk_object_initialize(table, widget);
        atk_object_set_role(table, ATK_ROLE_TABLE);
        atk_object_set_name(table, exposed->name.c_str());
        // Stored once, so every later request returns the same object; the record keeps its
        // reference.
        exposed->table = table;
    }
    return exposed->table;
}

void ForgetExposed(gpointer data)
{
    Exposed* exposed = static_cast<Exposed*>(data);
    // Runs when the qdata is cleared or replaced, or when the widget is finalized. Detaching the
    // widget first makes any table a reader still holds answer as empty, instead of reaching the
    // deleted record.
    if (exposed->table != nullptr) {
        gtk_accessible_set_widget(GTK_ACCESSIBLE(exposed->table), nullptr);
        g_object_unref(exposed->table);
    }
    delete exposed;
}

// Clearing the qdata runs ForgetExposed on the record, which releases the table while the widget
// is still intact.
void OnWidgetDestroyed(GtkWidget* widget, gpointer)
{
    // While the widget is still whole: its table then reports no rows.
    g_object_set_qdata(G_OBJECT(widget), ExposedQuark(), nullptr);
}

// The widget that holds the rows of `list`.
GtkWidget* RowsWidget(wxListCtrl* list)
{
    wxWindow* rows = list->GetTargetWindow();
    // When the generic window has an inner m_wxwindow widget, that inner widget is the one holding
    // the rows; otherwise the rows are in the window's own handle.
    return rows->m_wxwindow != nullptr ? rows->m_wxwindow : rows->GetHandle();
}

} // namespace

void FileListAccessible::Install(wxListCtrl* list, const wxString& name)
{
    GtkWidget* widget = RowsWidget(list);
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
    // Only the first Install on a class wraps it. Without this check, a second list would save
    // WidgetAccessible as the original function, and the fallback would call itself.
    if (klass->get_accessible != WidgetAccessible) {
        g_classAccessible = klass->get_accessible;
        klass->get_accessible = WidgetAccessible;
    }
    // GLib calls ForgetExposed on the record when it is cleared or replaced, or when the widget is
    // finalized; a second Install on the same widget releases the first record.
    g_object_set_qdata_full(G_OBJECT(widget), ExposedQuark(), new Exposed{list, Utf8(name)},
                            ForgetExposed);
    g_signal_connect(widget, "destroy", G_CALLBACK(OnWidgetDestroyed), nullptr);

    // The focused row, announced as the table's active cell. The widget is
    // looked up again: while the list sends events, its rows' widget lives.
    list->Bind(wxEVT_LIST_ITEM_FOCUSED, [list](wxListEvent& event) {
        // Skipping lets the list's own handling of the event continue.
        event.Skip();
        const Exposed* exposed = ExposedOf(RowsWidget(list));
        if (exposed != nullptr && exposed->table != nullptr) {
            // The focused row is announced through its first column, and NewCell's reference is
            // dropped once the signal has been emitted.
            AtkObject* cell = NewCell(exposed->table, static_cast<int>(event.GetIndex()), 0);
            g_signal_emit_by_name(exposed->table, "active-descendant-changed", cell);
            g_object_unref(cell);
        }
    });
}
