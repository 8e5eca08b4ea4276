#pragma once
// Mouse handling shared by the tables whose double-click opens the selected row (the log
// table, the cluster panel's spots).

#include <functional>

class QAbstractItemView;

namespace kestrane {

// A double-click anywhere in `view` calls `open_selected`. A click on the empty part below the
// rows leaves the selection as it is (its release too), so a double-click or a right-click menu
// there still acts on the selected row. The handling lives as long as the view.
void open_selected_on_double_click(QAbstractItemView *view, std::function<void()> open_selected);

} // namespace kestrane
