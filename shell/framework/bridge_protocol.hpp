#pragma once

// The page <-> shell bridge: the one definition of its wire format. `web/platform/bridge.ts` is the
// page side and must stay in step with this file.
//
// Page side
//   A start-up script, injected before any page script into the top frame of pages served by the
//   asset protocol, defines the frozen global `window.__TESSALINE_BRIDGE__` with one method:
//
//     invoke(cmd: string, args?: object) -> Promise<JSON value>
//
//   The client tells that it runs inside the shell by the presence of that global (`isNativeShell`).
//   `invoke` posts one message to the script message handler `tessaline` with reply
//   (`window.webkit.messageHandlers.tessaline.postMessage(text)`); no `eval` is involved.
//
// Message (page -> shell): one JSON text, an object with exactly these members
//     { "key": "<invoke key>", "cmd": "<command>", "args": { ... } }
//   key   the per-process invoke key (20 printable characters) that the start-up script carries;
//   cmd   "plugin:<service>|<command>" for service commands, "<command>" for the application's own
//         commands (`store_refresh_token`, `load_refresh_token`, `clear_refresh_token`) and the
//         framework's core commands ("plugin:app|version", "plugin:window|title", ...);
//   args  a JSON object (may be empty). Bytes in it travel over the byte channel (below), else as
//         standard padded Base64 texts.
//
// Byte channel (page -> shell -> page), for the commands in kByteCommands and kByteArguments
//   The message handler's answer turns into plain values on its way to the page (a typed array
//   arrives as an object of numbered members) and moves a megabyte only slowly, so bytes take a
//   second road where the page extension (page_extension.cpp, loaded into the web process) is
//   present: it defines `window.__TESSALINE_BYTES__(text, callback, member?, bytes?)` for the main
//   frame of the application's pages, which the start-up script takes and removes before any page
//   script runs. The same message text goes to the shell as the user message kInvokeMessageName;
//   the shell checks and dispatches it exactly as above and replies with the GVariant
//   (b ok, s text, s member, h bytes): ok true: `text` is the value's JSON text and, when
//   `member` is not empty, the value's member of that name is the bytes (a Uint8Array on the
//   page), which travel in a sealed memory file whose descriptor is entry `bytes` of the reply's
//   descriptor list; ok false: `text` is the failure text.
//   Bytes the page hands over: for a command of kByteArguments whose argument `member` is a typed
//   array, the message text leaves that member out and the user message is (s text, s member,
//   h bytes), the array's bytes in a sealed memory file as above; the shell puts them into the
//   arguments as that member (a byte value) once the text has passed its checks, so that neither
//   side builds or reads a text of the bytes' size. Without the extension these commands go
//   through the message handler, and their bytes travel as Base64 texts both ways.
//
// Answer (shell -> page): every message is answered, exactly once. On the wire the handler
//   resolves with the JSON text of the value, which the start-up script parses, or rejects with an
//   Error carrying the failure text, which the start-up script passes on as the text itself. Every
//   text is valid UTF-8 (invalid bytes replaced by U+FFFD). An answer that is not a JSON text is a
//   failure with the page side's German text for it (malformedAnswerText in bridge.ts).
//   success: the promise resolves with a JSON value (null for "nothing");
//   failure: the promise rejects; the page side turns the rejection into a plain message text
//            (a string, not an Error object), which is what callers of a native command receive.
//
// Refusals (answered as failures, the command never runs): a text that is not a JSON object, a
// missing or wrong key, a message larger than kMaxMessageBytes, a window other than the one that
// owns the grant, a page not served by the asset protocol, a command the window's grants do not
// admit, an unknown command ("Befehl nicht gefunden: <cmd>"), bytes for a command or argument that
// kByteArguments does not name or beside an argument of that name in the text, more bytes than
// kMaxByteArgumentBytes.
//
// Service commands and their arguments / results:
//   plugin:http|fetch             { method, url, headers: [[name, value], ...], body: base64|null }
//                                 -> request handle (integer)
//   plugin:http|fetch_send        { rid } -> { status, statusText, url, headers: [[name, value], ...],
//                                             rid: body handle, null for the statuses without a
//                                             body (101, 103, 204, 205, 304) }
//                                 (ends the request handle); a failure text that begins with
//                                 "time limit reached: " or "unreadable answer: " names those two
//                                 cases (http_transfer.hpp), which the page reports apart from a
//                                 server out of reach
//   plugin:http|fetch_read_body   { rid } -> { data: bytes, done: boolean } (the next piece, at most
//                                 1 MiB: a Uint8Array over the byte channel, else Base64; the piece
//                                 with done true ends the body handle)
//   plugin:http|fetch_cancel      { rid } -> null
//   plugin:http|fetch_cancel_body { rid } -> null
//   plugin:dialog|save            { defaultPath?: string, filters?: [{ name, extensions: [..] }] }
//                                 -> chosen path (string) or null when cancelled
//   plugin:fs|write_file          { path, data: bytes } -> null (only for a path the save dialog
//                                 has just returned; the bytes a Uint8Array over the byte channel,
//                                 else Base64)
//   plugin:notification|is_permission_granted {} -> boolean
//   plugin:notification|request_permission    {} -> "granted" | "denied" | "default"
//   plugin:notification|notify               { options: { title, body? } } -> null
//   store_refresh_token  { token: string } -> null
//   load_refresh_token   {} -> string | null
//   clear_refresh_token  {} -> null

#include <array>
#include <cstddef>
#include <string_view>

namespace tessaline::bridge {

inline constexpr std::string_view kGlobalName = "__TESSALINE_BRIDGE__";
inline constexpr std::string_view kMessageHandlerName = "tessaline";
inline constexpr std::size_t kInvokeKeyLength = 20;
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024u * 1024u;
/// The page global through which the page extension offers the byte channel (taken and removed by
/// the start-up script).
inline constexpr std::string_view kByteChannelName = "__TESSALINE_BYTES__";
/// The user message that carries a bridge message over the byte channel.
inline constexpr std::string_view kInvokeMessageName = "tessaline.invoke";
/// The commands whose answers hold bytes and take the byte channel where it exists.
inline constexpr std::array<std::string_view, 1> kByteCommands = {"plugin:http|fetch_read_body"};
/// A command that takes bytes from the page, and the argument that holds them.
struct ByteArgument {
  std::string_view command;
  std::string_view member;
};
/// The commands whose arguments carry bytes, which take the byte channel where it exists.
inline constexpr std::array<ByteArgument, 1> kByteArguments = {{{"plugin:fs|write_file", "data"}}};
/// The most bytes one message may hand over (beside its text, which kMaxMessageBytes bounds).
inline constexpr std::size_t kMaxByteArgumentBytes = 1024u * 1024u * 1024u;
/// The page origin the extension serves, the same as the asset protocol's.
inline constexpr std::string_view kPageOrigin = "tessaline://localhost";

}  // namespace tessaline::bridge
