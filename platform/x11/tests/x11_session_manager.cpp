// A small X session manager for the tests, on libSM's manager side: it
// listens, prints "SESSION_MANAGER=<address>" for its clients, then one line
// per event ("registered", "property NAME VALUE", "save-yourself-done 1",
// "interact-request", "closed"), and takes commands on its standard input:
// "save" (a shutdown's save-yourself, the client allowed to ask the user),
// "checkpoint" (a save-yourself without shutdown), "die". A client it has
// not seen before gets the save-yourself the protocol sends every new one.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The connection that stdin commands go to. Each new client replaces it, and it is set back to
// null only when that same connection closes.
SmsConn client = nullptr;
// ICE connections accepted from the local listeners and not yet seen to close. The loop in main
// rebuilds this list on every pass.
std::vector<IceConn> connections;

// Flushes after each line, so a test reading the pipe sees every event as soon as it happens.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A null previousId means the client asks for a fresh id. Only such a client gets the initial
// save-yourself: local, no shutdown, no interaction. Both strings are freed here once the reply
// has been sent.
Status OnRegister(SmsConn conn, SmPointer, char* previousId) {
  char* id = SmsGenerateClientID(conn);
  SmsRegisterClientReply(conn, id);
  Say(std::string("registered ") + (previousId ? "again" : "new"));
  if (!previousId) SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
  std::free(previousId);
  std::free(id);
  return 1;
}

// The request is only reported. The callbacks after it do nothing, except the phase-2 one, which
// grants phase 2 at once.
void OnInteractRequest(SmsConn, SmPointer, int) { Say("interact-request"); }
void OnInteractDone(SmsConn, SmPointer, Bool) {}
void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void OnPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

// The save is completed whatever success the client reports; only the flag is printed, as 1 or 0.
void OnSaveYourselfDone(SmsConn conn, SmPointer, Bool success) {
  Say(std::string("save-yourself-done ") + (success ? "1" : "0"));
  SmsSaveComplete(conn);
}

// Clears `client` only when the closing connection is the current one, so an older client closing
// does not cut off the newest.
void OnClose(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  Say("closed");
  SmsCleanUp(conn);
  if (conn == client) client = nullptr;
}

// Prints one line per property, with its values joined by spaces. A one-byte CARD8 value is
// printed as a decimal number, so a byte 2 gives "property RestartStyleHint 2". Any other value is
// appended raw, by its length, since it need not end in NUL. Each property is freed, then the
// array.
void OnSetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int i = 0; i < count; ++i) {
    std::string value;
    for (int v = 0; v < props[i]->num_vals; ++v) {
      if (v) value += ' ';
      const SmPropValue& part = props[i]->vals[v];
      if (std::strcmp(props[i]->type, SmCARD8) == 0 && part.length == 1)
        value += std::to_string(static_cast<unsigned char>(*static_cast<char*>(part.value)));
      else
        value.append(static_cast<char*>(part.value), static_cast<std::size_t>(part.length));
    }
    Say(std::string("property ") + props[i]->name + " " + value);
    SmFreeProperty(props[i]);
  }
  std::free(props);
}

// The names are only freed; nothing is printed.
void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

// Answers with an empty property list.
void OnGetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// The mask names all ten callbacks set below.
Status OnNewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  client = conn;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  callbacks->register_client.callback = &OnRegister;
  callbacks->interact_request.callback = &OnInteractRequest;
  callbacks->interact_done.callback = &OnInteractDone;
  callbacks->save_yourself_request.callback = &OnSaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = &OnPhase2Request;
  callbacks->save_yourself_done.callback = &OnSaveYourselfDone;
  callbacks->close_connection.callback = &OnClose;
  callbacks->set_properties.callback = &OnSetProperties;
  callbacks->delete_properties.callback = &OnDeleteProperties;
  callbacks->get_properties.callback = &OnGetProperties;
  return 1;
}

// Only processes of this machine reach it, and it is the tests' own.
Bool AcceptHost(char*) { return True; }

}  // namespace

int main() {
  char error[256] = {0};
  // On failure, the library writes its reason into `error`, which is printed.
  if (!SmsInitialize("pastiq tests", "1", &OnNewClient, nullptr, &AcceptHost, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  // Listens on every transport the library offers. The loop below then keeps only the local ones.
  if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  // The local transport only: nothing of the tests listens on the network.
  std::vector<IceListenObj> local;
  for (int i = 0; i < count; ++i) {
    IceSetHostBasedAuthProc(listeners[i], &AcceptHost);
    char* id = IceGetListenConnectionString(listeners[i]);
    // Non-local listeners stay open but are never polled, announced or accepted from.
    if (std::strncmp(id, "local/", 6) == 0) local.push_back(listeners[i]);
    std::free(id);
  }
  char* address = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
  Say(std::string("SESSION_MANAGER=") + address);
  std::free(address);

  std::string input;
  for (;;) {
    // Descriptor layout for poll: index 0 is stdin, then one per local listener, then one per
    // connection. It is rebuilt each pass because `connections` changes.
    std::vector<pollfd> fds;
    fds.push_back({0, POLLIN, 0});
    for (IceListenObj l : local) fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
    for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    // A failed poll, such as one interrupted by a signal, is just retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) return 0;  // the test ended
      input.append(buf, static_cast<std::size_t>(n));
      // Splits the input on newlines. A partial line stays in `input` until the rest arrives.
      // Commands that come before any client has connected are dropped.
      for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
        const std::string command = input.substr(0, nl);
        if (!client) continue;
        // "save" is a shutdown with interaction allowed in any style. "checkpoint" is no shutdown
        // and no interaction.
        if (command == "save") SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
        if (command == "checkpoint") SmsSaveYourself(client, SmSaveBoth, False, SmInteractStyleNone, False);
        if (command == "die") SmsDie(client);
      }
    }
    // Those accepted below were not polled yet: only the polled have an entry.
    const std::size_t polled = connections.size();
    // New connections are appended after the polled ones, so every polled connection keeps the fds
    // index it had.
    for (std::size_t i = 0; i < local.size(); ++i) {
      if (!fds[1 + i].revents) continue;
      IceAcceptStatus status;
      IceConn conn = IceAcceptConnection(local[i], &status);
      if (conn && status == IceAcceptSuccess) connections.push_back(conn);
    }
    const std::size_t first = 1 + local.size();
    std::vector<IceConn> open;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      IceConn conn = connections[i];
      // Only connections with data are processed. A connection accepted in this pass has no fds
      // entry and is kept as it is.
      if (i < polled && fds[first + i].revents) {
        const IceProcessMessagesStatus status = IceProcessMessages(conn, nullptr, nullptr);
        // After an I/O error, the connection is closed without shutdown negotiation and dropped. A
        // connection the library reports as closed is only dropped.
        if (status == IceProcessMessagesIOError) {
          IceSetShutdownNegotiation(conn, False);
          IceCloseConnection(conn);
          continue;
        }
        if (status == IceProcessMessagesConnectionClosed) continue;
      }
      open.push_back(conn);
    }
    // Keeps only the connections still open for the next pass.
    connections.swap(open);
  }
}
