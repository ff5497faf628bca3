#pragma once

#include <QWidget>

// The operations pane on the left of the main window (child dialog 101). An empty pane
// until its operations tree is built.
class CKestravoOperations : public QWidget
{
    Q_OBJECT
public:
    explicit CKestravoOperations(QWidget *parent = nullptr);
};
