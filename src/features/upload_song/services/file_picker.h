#pragma once

#include "core/state/state_holder.h"
#include "features/songs/repositories/songs_repository.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// One file-type filter of the file-open dialog: the name the dialog shows and
// the patterns it matches, separated by ";".
struct FileTypeFilter {
    QString name;
    QString patterns;
    bool operator==(const FileTypeFilter &) const = default;
};

const FileTypeFilter &audioFileFilter();
const FileTypeFilter &imageFileFilter();

// The system's file-open dialog for one file, behind a seam so that tests pick
// files without a dialog.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen file, or nullopt when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> openFile(FileTypeFilter filter) = 0;
};

// The dialog of the platform (native where the platform has one), modal to the application.
class QtFileDialogService : public FileDialogService {
public:
    QCoro::Task<std::optional<PickedFile>> openFile(FileTypeFilter filter) override;
};

// The filter text Qt's dialogs take. The shown name keeps its commas: Qt shows the
// text before the last parenthesis (with details hidden) and matches the patterns in it.
QString qtNameFilter(const FileTypeFilter &filter);

// A file on disk as the dialog hands it over; its bytes are read when asked for.
PickedFile pickedFileFromPath(const QString &path);

// The last piece of a path split at every backslash and forward slash.
QString fileNameOfPath(const QString &path);

// Each opens the dialog for one file of its kind; a cancelled or failed dialog
// gives nullopt.
QCoro::Task<std::optional<PickedFile>> pickAudio(std::shared_ptr<FileDialogService> dialog);
QCoro::Task<std::optional<PickedFile>> pickImage(std::shared_ptr<FileDialogService> dialog);

// The dialog for the whole run; tests override it with a scripted one.
class FileDialogServiceProvider : public StateHolder<std::shared_ptr<FileDialogService>> {
public:
    static constexpr auto kName = "fileDialogServiceProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<QtFileDialogService>(); }
};

} // namespace ostrel
