/*
 * Reads and drives one tray item over a D-Bus connection of its own, turning marshalled replies
 * into plain strings and numbers. Tooltip and icon images come through the standard property
 * interface, while the menu is a separate object on the same service. The readers walk each reply
 * as a stream, so fields must be taken in the order of the D-Bus signature, including those nobody
 * wants.
 */
#include "desktop/status_notifier_item.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include <atomic>

namespace lumetra::testing {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// In milliseconds; past this a blocking call comes back as an error message, which callers handle
// like any other error reply.
constexpr int kCallTimeoutMs = 10000;

// One layout node (ia{sv}av) and its children, depth first.
void ReadMenuNode(const QDBusArgument& node, std::vector<std::pair<int, std::string>>& items) {
  int id = 0;
  QVariantMap properties;
  node.beginStructure();
  node >> id >> properties;
  // A node without a label, such as a root that only holds the menu together, adds no entry, but
  // its children are still read. A parent comes before its children in `items`.
  if (properties.contains("label")) items.emplace_back(id, properties["label"].toString().toStdString());
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    // The children are an array of variants, so each one is unwrapped to get at the node inside
    // before going a level deeper.
    node >> child;
    ReadMenuNode(qvariant_cast<QDBusArgument>(child.variant()), items);
  }
  node.endArray();
  node.endStructure();
}

}  // namespace

// Qt keeps bus connections in a table by name, and asking for a name already there gives the
// existing connection. The counter therefore gives each client its own: the first is
// "lumetra-test-0", the next "lumetra-test-1". The destructor takes the name out of the table
// again.
struct StatusNotifierItemClient::Connection {
  explicit Connection(const std::string& address)
      : name("lumetra-test-" + QString::number(next++)),
        bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
  ~Connection() { QDBusConnection::disconnectFromBus(name); }

  QDBusMessage Call(const QDBusMessage& message) { return bus.call(message, QDBus::Block, kCallTimeoutMs); }

  static inline std::atomic<int> next{0};
  // Must stay declared before `bus`: members are initialised in this order, and `bus` is opened
  // under this name.
  QString name;
  QDBusConnection bus;
};

StatusNotifierItemClient::StatusNotifierItemClient(const std::string& bus_address,
                                                   const std::string& service)
    : connection_(std::make_unique<Connection>(bus_address)), service_(service) {}

// Defined here, where Connection is a complete type, because unique_ptr needs that to delete it.
StatusNotifierItemClient::~StatusNotifierItemClient() = default;

namespace {

QDBusMessage PropertyGet(const std::string& service, const char* name) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromStdString(service), kItemPath, "org.freedesktop.DBus.Properties", "Get");
  get << QString(kItemInterface) << QString(name);
  return get;
}

// The widths of an icon's images, a(iiay): width, height, ARGB pixels.
std::vector<int> ReadImageWidths(const QDBusArgument& images) {
  std::vector<int> widths;
  images.beginArray();
  while (!images.atEnd()) {
    int width = 0, height = 0;
    QByteArray pixels;
    images.beginStructure();
    // Height and pixels are read only to get past them; the structure can't be closed properly
    // with fields left over.
    images >> width >> height >> pixels;
    images.endStructure();
    widths.push_back(width);
  }
  images.endArray();
  return widths;
}

// The property's value inside the reply's variant, as the bus marshalled it.
QDBusArgument PropertyValue(const QDBusMessage& reply) {
  // Callers check that the reply is no error first, since at(0) needs an argument. The outer cast
  // opens the variant that Get returns; the inner one gives the still marshalled content to read
  // on from.
  return qvariant_cast<QDBusArgument>(qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant());
}

}  // namespace

std::string StatusNotifierItemClient::ToolTipTitle() {
  const QDBusMessage reply = connection_->Call(PropertyGet(service_, "ToolTip"));
  if (reply.type() != QDBusMessage::ReplyMessage) return "error: " + reply.errorMessage().toStdString();
  // (sa(iiay)ss): icon name, icon images, title, text
  const QDBusArgument tooltip = PropertyValue(reply);
  QString icon_name, title, text;
  tooltip.beginStructure();
  tooltip >> icon_name;
  // Called to move past the images to the title; the widths are dropped.
  ReadImageWidths(tooltip);
  tooltip >> title >> text;
  tooltip.endStructure();
  return title.toStdString();
}

std::vector<int> StatusNotifierItemClient::IconWidths() {
  const QDBusMessage reply = connection_->Call(PropertyGet(service_, "IconPixmap"));
  // An error reply and an icon without images look the same to the caller: an empty list.
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return ReadImageWidths(PropertyValue(reply));
}

std::string StatusNotifierItemClient::Activate() {
  QDBusMessage activate =
      QDBusMessage::createMethodCall(QString::fromStdString(service_), kItemPath, kItemInterface, "Activate");
  activate << 0 << 0;  // where the click was, on the screen
  const QDBusMessage reply = connection_->Call(activate);
  return reply.type() == QDBusMessage::ReplyMessage ? "" : reply.errorMessage().toStdString();
}

std::vector<std::pair<int, std::string>> StatusNotifierItemClient::MenuItems(std::string& error) {
  std::vector<std::pair<int, std::string>> items;
  QDBusMessage get_layout =
      QDBusMessage::createMethodCall(QString::fromStdString(service_), kMenuPath, kMenuInterface, "GetLayout");
  get_layout << 0 << -1 << QStringList();  // from the root, all levels, every property
  const QDBusMessage reply = connection_->Call(get_layout);
  // A good reply has two arguments, the layout's revision and then the root node, which is why
  // at(1) is read below.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
    error = reply.errorMessage().toStdString();
    return items;
  }
  ReadMenuNode(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), items);
  return items;
}

void StatusNotifierItemClient::ClickMenuItem(int id) {
  QDBusMessage event =
      QDBusMessage::createMethodCall(QString::fromStdString(service_), kMenuPath, kMenuInterface, "Event");
  // The event's signature is isvu: the data has to travel as a variant, hence the QDBusVariant
  // wrapping, and the timestamp as unsigned, hence 0u.
  event << id << QString("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
  // Goes round Call, which would block until a reply or the timeout.
  connection_->bus.call(event, QDBus::NoBlock);
}

}  // namespace lumetra::testing
