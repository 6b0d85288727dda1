#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tw::test {

// Temporary application and settings folders, set for this process while it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString appFolder() const { return m_app.path(); }
    QString libraryPath() const; // the default library in the application folder

private:
    QTemporaryDir m_app;
    QTemporaryDir m_config;
    QByteArray m_oldHome, m_oldConfig;
};

} // namespace tw::test
