#pragma once
// What the hand-run benchmarks share: timing helpers and a user who answers nothing.

#include "widgets/prompter.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <vector>

namespace kestrane::bench {

inline double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Answers every question with no and every save chooser with `save_path` (empty: cancelled);
// counts the boxes and questions it is shown.
class SilentPrompter : public Prompter {
public:
    QString save_path;
    int boxes = 0;
    void show_box(QWidget *, BoxKind, const QString &, const QString &) override { ++boxes; }
    bool ask_yes_no(QWidget *, const QString &, const QString &) override { ++boxes; return false; }
    QString choose_folder(QWidget *, const QString &, const QString &) override { return {}; }
    QString choose_save_file(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return save_path;
    }
    QString choose_open_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

} // namespace kestrane::bench
