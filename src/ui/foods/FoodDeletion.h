#pragma once

#include "domain/foods/FoodStore.h"

#include <functional>

class QWidget;

namespace sapor {

class ModalDialog;
class Toasts;

// Deleting one of the user's custom foods from the library. A food that meal plans still use is
// not deleted: a dialog names the plans instead. Otherwise the user confirms, the store writes
// the deletion and a toast reports it; `deleted` runs after a deletion. Returns the dialog shown
// (it deletes itself when closed), or null when the plans could not be read (an error toast).
ModalDialog* askToDeleteFood(QWidget* parent, FoodStore& store, Toasts& toasts, const Food& food,
                             std::function<void()> deleted);

} // namespace sapor
