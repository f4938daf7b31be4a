#pragma once
// "Yedekleme": the stored backup tasks. The window keeps the list of tasks
// and hands it over; the columns, the rows, the task commands and the backup
// start come with the tasks page. "Görev Kopyala" is a placeholder command
// already; the common footer is this page's bottom bar.

#include "core/CommonTypes.h"
#include "ui/pages/MainPage.h"

#include <vector>

class QTreeWidget;
class TDatabaseIcons;

class TTasksPage : public TMainPage {
    Q_OBJECT
public:
    explicit TTasksPage(QWidget* AParent = nullptr);

    // Sets up the task list's columns. Nothing yet.
    void ConfigureColumns() {}
    // The image list the rows take their database icons from.
    void SetIcons(const TDatabaseIcons* AIcons) { FIcons = AIcons; }
    // Rebuilds the rows from the window's task list. Nothing to show yet.
    void ShowTasks(const std::vector<TBackupTask*>& ATasks) { (void)ATasks; }

    QTreeWidget* TaskList() const { return FTaskList; } // lvTasks

private:
    QTreeWidget* FTaskList;
    const TDatabaseIcons* FIcons = nullptr;
};
