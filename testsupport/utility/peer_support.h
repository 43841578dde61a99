// Real servers on loopback for the delivery tests, started through peers.py
// (Debian's python3) and ended with the test.
#ifndef PEER_SUPPORT_H
#define PEER_SUPPORT_H

#include "utility_support.h"

#include <csignal>
#include <dirent.h>
#include <sys/wait.h>

namespace utiltest {

struct Peer {
    pid_t pid = -1;
    int port = 0;
    std::string dir;  // the peer's home or output folder (host path)

    // peers.py KIND DIR ARGS... PORTFILE [TAIL...]
    Peer(const std::string &kind, const std::string &name, const std::vector<std::string> &args,
         const std::vector<std::string> &tail = {})
    {
        dir = camPath("/tmp/peer-" + name);
        mkdir(dir.c_str(), 0755);
        std::string portFile = dir + ".port";
        unlink(portFile.c_str());
        std::vector<std::string> argv = {"python3", PEERS_PY, kind, dir};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(portFile);
        argv.insert(argv.end(), tail.begin(), tail.end());
        pid = fork();
        if (pid == 0) {
            std::vector<char *> a;
            for (const std::string &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execv("/usr/bin/python3", a.data());
            _exit(127);
        }
        // Far above a peer's start-up, also on a loaded machine.
        testsupport::wait_for([&] { return !readFile(portFile).empty() || waitpid(pid, nullptr, WNOHANG) == pid; },
                              150);
        port = atoi(readFile(portFile).c_str());
    }
    ~Peer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The records the peer wrote (<n>.json), in order.
    std::vector<std::string> records() const
    {
        std::vector<std::string> out;
        for (int i = 0;; i++) {
            char name[32];
            snprintf(name, sizeof name, "/%03d.json", i);
            std::string text = readFile(dir + name);
            if (text.empty())
                return out;
            out.push_back(text);
        }
    }
};

// A self-signed certificate for 127.0.0.1 (host paths of cert and key).
inline std::pair<std::string, std::string> loopbackCertificate()
{
    std::string cert = camPath("/tmp/peer.crt"), key = camPath("/tmp/peer.key");
    if (readFile(cert).empty())
        runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    return {cert, key};
}

// A JSON text field of a peer record, as the record holds it (escapes kept).
inline std::string jsonField(const std::string &json, const std::string &name)
{
    std::string key = "\"" + name + "\": ";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    if (json[at] != '"') {
        size_t end = json.find_first_of(",}", at);
        return json.substr(at, end - at);
    }
    std::string out;
    for (size_t i = at + 1; i < json.size() && json[i] != '"'; i++) {
        if (json[i] == '\\' && i + 1 < json.size())
            i++;
        out += json[i];
    }
    return out;
}

}  // namespace utiltest

#endif
