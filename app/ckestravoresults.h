#pragma once

#include <QWidget>

// The results pane on the right of the main window (child dialog 103). An empty pane
// until its session tabs are built.
class CKestravoResults : public QWidget
{
    Q_OBJECT
public:
    explicit CKestravoResults(QWidget *parent = nullptr);
};
