#pragma once

#include <QString>

namespace orvel {

// Shows files and folders in the person's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // The file's folder with the file selected.
    virtual void showFile(const QString& path) = 0;
    virtual void openFolder(const QString& path) = 0;
};

// The freedesktop FileManager1 D-Bus service when one runs, else the folder
// opened through the desktop's URL handler.
class DesktopFileRevealer : public FileRevealer {
public:
    void showFile(const QString& path) override;
    void openFolder(const QString& path) override;
};

}  // namespace orvel
