/*
 * Points TARNWICK_HOME and XDG_CONFIG_HOME at two temporary folders while the object lives, and
 * puts back the values read before the change when it is destroyed.
 */
#include "temphome.h"

namespace tw::test {

TempHome::TempHome()
{
    m_oldHome = qgetenv("TARNWICK_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("TARNWICK_HOME", m_app.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    qputenv("TARNWICK_HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TempHome::libraryPath() const
{
    return m_app.path() + QStringLiteral("/Code.mdb");
}

} // namespace tw::test
