// A stand-in for a desktop's StatusNotifierWatcher (what Plasma, GNOME's
// AppIndicator extension and most panels run), on the session bus it is
// started on: it claims org.kde.StatusNotifierWatcher, says a host is there,
// and writes one line to stdout for each item that registers or goes
// ("registered <service> <sender>", "unregistered <service>"), so a test can
// find the program's item and drive it as a panel would.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

void Say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

class StandInWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

 public:
  explicit StandInWatcher(const QDBusConnection& bus)
      : gone_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
    connect(&gone_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
      gone_.removeWatchedService(service);
      items_.removeAll(service);
      Say("unregistered " + service);
      emit StatusNotifierItemUnregistered(service);
    });
  }

  QStringList RegisteredStatusNotifierItems() const { return items_; }
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }

 public slots:
  // `service` is the item's bus name (or, from some programs, its object path).
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    const QString name = service.startsWith('/') ? message.service() : service;
    if (!items_.contains(name)) items_.append(name);
    gone_.addWatchedService(name);
    Say("registered " + name + " " + message.service());
    emit StatusNotifierItemRegistered(name);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QDBusServiceWatcher gone_;
  QStringList items_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  StandInWatcher watcher(bus);
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "cannot take org.kde.StatusNotifierWatcher: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  Say("ready");
  return QCoreApplication::exec();
}

#include "main.moc"
