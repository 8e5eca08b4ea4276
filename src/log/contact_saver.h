#pragma once
// Saving the contact of the entry form: the checks and questions before it is stored (a
// callsign, a sound database, values that do not look right, the directory addition, the
// directory update, a duplicate of the same day), then storing or updating it.
//
// The saver knows the form only through a few hooks. It reads the form's values once, and again
// only after a step that may have changed them: the lookup it completes, and every question or
// editor, which runs the event loop, where a pending directory lookup may fill the form.

#include "core/contact.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

class QWidget;

namespace kestrane {

class ContactSaver : public QObject {
    Q_OBJECT
public:
    // The fields a question may send the operator back to, to correct them.
    enum class Field { Callsign, Date, Time, Locator };

    struct Hooks {
        // What the form shows now.
        std::function<Contact()> values;
        // Runs now the directory lookup that the form still owes to its callsign.
        std::function<void()> complete_lookup;
        // Puts the cursor in `field`, its text selected.
        std::function<void(Field)> select;
        // The directory editor, filled from the form; true when it added an entry, which the
        // form then shows.
        std::function<bool()> add_to_directory;
    };

    // `form` is the parent of the boxes and questions; the saver is its child.
    ContactSaver(QWidget *form, Hooks hooks);

    // Runs the whole sequence and stores the contact, as the update of `editing_id` when set.
    // The stored contact's id, or nothing when the operator stopped at a question or the
    // database refused it (said in a box; the form keeps its values).
    std::optional<qlonglong> save(std::optional<qlonglong> editing_id);
    // When the form's callsign has a directory entry whose details differ from the form's,
    // asks whether the entry should take the form's details.
    void ask_update_operator_if_changed();
    // True once the operator has asked not to be offered the directory addition at each save
    // again, until Kestrane is closed.
    bool directory_offer_muted() const { return directory_offer_muted_; }

signals:
    void directory_changed();

private:
    // The questions about values that do not look right; false when the operator prefers to
    // correct them.
    bool plausible_or_confirmed();
    // ask_update_operator_if_changed() with the form as last read.
    void update_operator_if_changed();

    // What the form shows: read on first use after forget_shown().
    const Contact &shown();
    // The form may have changed since it was last read.
    void forget_shown() { shown_.reset(); }
    // Runs `step`, which runs the event loop (a box, a question, the editor, the lookup): a
    // pending directory lookup may fill the form meanwhile, so it is read again afterwards.
    template <typename Step>
    auto through_event_loop(Step &&step)
    {
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            forget_shown();
        } else {
            auto result = step();
            forget_shown();
            return result;
        }
    }

    QWidget *form_;
    Hooks hooks_;
    std::optional<Contact> shown_;
    bool directory_offer_muted_ = false;
};

} // namespace kestrane
