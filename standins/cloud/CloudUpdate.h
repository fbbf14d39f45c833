#pragma once

// The program's releases, as the update flows call them:
//   GET  /v1/update/check?current=V&channel=stable   the newest release for V (firm key checked):
//        {"update", "version", "download_file", "sha256", "mandatory", "whats_new", "signature"};
//        {"update": false, "version": V} when nothing newer is published
//   GET  /download/<name>      a published release file (plain names only, firm key checked), with
//                              its Content-Length
//   POST /v1/update/report     {"from", "to", "user", "workstation", "machine"}: kept for the tests
// Releases are signed with the private key given as --release-key PEM (Ed25519): the signature
// covers "tavrel-release 1 <version> <download file> <sha256>". Without the flag nothing is signed.
//
// Test controls (with --test-controls):
//   POST /__test/update/publish {"folder": an installed program folder, "version", "mandatory",
//        "whats_new", "broken": "" | "digest" | "signature" | "name" | "sha256" | "file_version"}
//        packs the folder's program restamped to the version and publishes it; a broken release
//        announces a wrong digest, a signature of another text, a name with "/", an empty sha256, or
//        a program whose marker names another version; "offer_always": true offers it to every
//        version, older or not. Answers the published check answer.
//   POST /__test/update/unpublish   nothing newer is offered any more; whole downloads; no reports
//   POST /__test/update/download {"mode": "whole" | "cut" | "trickle", "trickle_ms": n}: the next
//        downloads send everything, stop after half of the announced length, or send in 64 KiB
//        pieces n ms apart; "then": the mode of the downloads after the next one
//   GET  /__test/update/reports      the reports received, oldest first

#include <QString>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installUpdateRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &releaseKeyPath);

} // namespace cloud
