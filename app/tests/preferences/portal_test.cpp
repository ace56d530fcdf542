// "System" light or dark from the desktop portal, over a private session
// bus with a stand-in portal that answers the colour-scheme setting.

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "appearance/appearance.h"
#include "base/prefs_store.h"
#include "shell_support.h"
#include "themes/kit_themes.h"

namespace velmora {
namespace {

// Answers Read for the colour scheme; `change` sends SettingChanged.
class FakePortal : public QDBusVirtualObject {
 public:
  // The value Read answers with. change() overwrites it before it signals, so a later Read agrees
  // with what the signal said.
  uint scheme = 1;  // prefer dark

  QString introspect(const QString&) const override { return "<interface name=\"org.freedesktop.portal.Settings\"/>"; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves the message unhandled, and Qt then answers the caller with an error.
    // Read is answered whatever namespace and key it names, since the arguments are not looked at.
    if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read") return false;
    // The reply wraps the number in two variants, one inside the other, while the signal in
    // change() carries it in a single one. The code that reads them has to unwrap both shapes.
    QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    return true;
  }
  void change(QDBusConnection bus, uint value) {
    scheme = value;
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus.send(signal);
  }
};

TEST(DesktopPortal, SystemFollowsTheColourScheme) {
  if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  QProcess daemon;
  // --nofork keeps the daemon as this process's child, so kill() below reaches it, and
  // --print-address=1 writes the address to standard output, where readLine() picks it up.
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  ASSERT_TRUE(testing::wait_until([&] { return daemon.canReadLine(); }, std::chrono::seconds(5)));
  QByteArray address = daemon.readLine().trimmed();
  // Has to be set before sessionBus() below: Qt reads the address when it first opens that
  // connection and then keeps the connection.
  testing::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", address.toStdString());

  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  FakePortal portal;
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));

  Prefs p;
  p.appearance = Appearance::System;
  PrefsStore::instance().replace(p);
  // The program's: it asks the portal.
  LiveAppearance appearance;
  appearance.apply(true);
  EXPECT_TRUE(appearance.systemPrefersDark());
  EXPECT_EQ(current_kit_theme().name, "Velmora Dark");

  // The desktop switches to light while the program runs.
  portal.change(bus, 2);
  // The signal travels through the daemon and arrives by the event loop, hence the wait.
  EXPECT_TRUE(testing::wait_until([] { return current_kit_theme().name == "Velmora Light"; }, std::chrono::seconds(5)));

  // The connection holds a bare pointer to `portal`, a local, so it is unregistered before the
  // test ends.
  bus.unregisterService("org.freedesktop.portal.Desktop");
  bus.unregisterObject("/org/freedesktop/portal/desktop");
  daemon.kill();
  daemon.waitForFinished(3000);
}

}  // namespace
}  // namespace velmora
