// The bridge's start-up script: injected into the application's pages before any page script.
// page_scripts.cpp fills in the quoted markers between @ signs (the message handler's name, the
// invoke key's JSON text, the commands that answer bytes, the commands that take bytes with the
// argument that holds them, the byte channel's and the bridge's global names) with JSON texts of
// their own when it builds the script.
//
// Everything it uses later is taken now, so that nothing the page defines afterwards is ever called
// with the invoke key in reach: no serialisation of an object that holds the key (the page could
// define toJSON, or a getter, on Object.prototype), no method looked up at call time (the page could
// replace Promise.prototype.then, Map.prototype.get, Function.prototype.call, JSON.stringify ...).
// The message text is put together from the key's JSON text, the command's JSON text (a string: no
// toJSON is consulted) and the arguments' JSON text (the page's own object: whatever it defines sees
// only that). The tables it keeps have no prototype, and the descriptors it hands to defineProperty
// neither. The handler answers with the JSON text of the result (parsed here) or rejects with an
// Error whose message is the failure text; callers receive that text itself, not an Error object.
// An answer that is not a JSON text is a failure with the page side's German text for it, never a
// value: a command whose value is null must not read as done when its answer went missing.
// Commands that answer bytes take the page extension's byte channel where it exists (its global is
// taken and removed here). Its callback runs outside the page's own tasks, where a promise settled
// lets nothing that waits for it run, so the answer is settled inside a listener of a private event
// target, dispatched from the callback: when a listener that the engine called returns with no
// other script running, the engine runs the page's pending promise reactions, as after any task.
// That stays in the page's process (a message port's message would travel through another one).
// Commands that take bytes hand a typed array in their byte argument to the channel beside a
// message text without it (the extension copies the bytes before the call returns); without the
// channel, the bytes go into the text as Base64.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers["@HANDLER@"];
  if (!handler) return;
  var apply = Reflect.apply,
    create = Object.create,
    defineProperty = Object.defineProperty,
    keys = Object.keys;
  var freeze = Object.freeze,
    stringify = JSON.stringify,
    parse = JSON.parse,
    toText = String;
  var P = Promise,
    then = Promise.prototype.then;
  var isView = ArrayBuffer.isView,
    U8 = Uint8Array,
    subarray = Uint8Array.prototype.subarray,
    fromCharCode = String.fromCharCode,
    encode = typeof window.btoa === "function" ? window.btoa : null;
  var post = apply(Function.prototype.bind, handler.postMessage, [handler]);
  var keyText = "@KEY_TEXT@";
  var byteCommand = create(null);
  ["@BYTE_COMMANDS@"].forEach(function (name) {
    byteCommand[name] = true;
  });
  var byteArgument = create(null);
  [["@BYTE_ARGUMENTS@", ""]].forEach(function (entry) {
    byteArgument[entry[0]] = entry[1];
  });
  var bytes = typeof window["@BYTES@"] === "function" ? window["@BYTES@"] : null;
  try {
    delete window["@BYTES@"];
  } catch {
    // Left in place where it cannot be deleted.
  }
  function data(fields) {
    var d = create(null),
      names = keys(fields);
    for (var i = 0; i < names.length; i++) d[names[i]] = fields[names[i]];
    return d;
  }
  // The page's arguments without the one that holds the bytes.
  function without(fields, member) {
    var d = create(null),
      names = keys(fields);
    for (var i = 0; i < names.length; i++) if (names[i] !== member) d[names[i]] = fields[names[i]];
    return d;
  }
  function base64(view) {
    var size = view.byteLength,
      all = new U8(view.buffer, view.byteOffset, size),
      binary = "";
    for (var i = 0; i < size; i += 0x8000)
      binary += apply(fromCharCode, null, apply(subarray, all, [i, i + 0x8000]));
    return encode(binary);
  }
  function rejected(reason) {
    return new P(function (resolve, reject) {
      reject(reason);
    });
  }
  // The byte channel's answers: `answered` is the call whose answer the listener settles next.
  var answers = null,
    answered = null,
    dispatch = null,
    AnswerEvent = null;
  if (bytes && typeof EventTarget === "function" && typeof Event === "function") {
    answers = new EventTarget();
    dispatch = EventTarget.prototype.dispatchEvent;
    AnswerEvent = Event;
    apply(EventTarget.prototype.addEventListener, answers, [
      "answer",
      function () {
        var call = answered;
        answered = null;
        if (call) settle(call);
      },
    ]);
  }
  function settle(call) {
    var a = call.answer;
    if (!a[0]) return call.reject(a[1]);
    var value;
    try {
      value = parsed(call.name, a[1]);
    } catch (e) {
      return call.reject(e);
    }
    if (a[2] && value !== null && typeof value === "object")
      defineProperty(
        value,
        a[2],
        data({ value: a[3], writable: true, enumerable: true, configurable: true }),
      );
    call.resolve(value);
  }
  function viaBytes(name, text, member, given) {
    return new P(function (resolve, reject) {
      var call = data({ name: name, resolve: resolve, reject: reject, answer: null });
      bytes(
        text,
        function (ok, answer, member, payload) {
          call.answer = [ok, answer, member, payload];
          answered = call;
          apply(dispatch, answers, [new AnswerEvent("answer")]);
        },
        member,
        given,
      );
    });
  }
  function invalidAnswer(name) {
    return "Die Desktop-Schnittstelle hat auf \u201e" + name + "\u201c eine ung\u00fcltige Antwort gegeben.";
  }
  // Throws the failure text (thrown, not returned as a promise, so no page-defined then is looked up).
  function parsed(name, answer) {
    if (typeof answer !== "string") throw invalidAnswer(name);
    try {
      return parse(answer);
    } catch {
      throw invalidAnswer(name);
    }
  }
  function failed(error) {
    throw error && typeof error.message === "string" ? error.message : toText(error);
  }
  function invoke(cmd, args) {
    var name = toText(cmd),
      member = byteArgument[name],
      given = null,
      argsText;
    try {
      if (member !== undefined && args !== null && typeof args === "object") {
        var value = args[member];
        if (isView(value)) {
          args = without(args, member);
          if (answers) given = value;
          else if (encode) args[member] = base64(value);
          else throw name;
        }
      }
      argsText = args === undefined ? "{}" : stringify(args);
    } catch {
      return rejected("arguments of " + name + " cannot be sent");
    }
    if (typeof argsText !== "string") return rejected("arguments of " + name + " cannot be sent");
    var text = '{"key":' + keyText + ',"cmd":' + stringify(name) + ',"args":' + argsText + "}";
    if (given !== null) return viaBytes(name, text, member, given);
    if (answers && byteCommand[name] === true) return viaBytes(name, text, null, null);
    return apply(then, post(text), [
      function (answer) {
        return parsed(name, answer);
      },
      failed,
    ]);
  }
  defineProperty(
    window,
    "@GLOBAL@",
    data({
      value: freeze({ invoke: invoke }),
      writable: false,
      enumerable: false,
      configurable: false,
    }),
  );
})();
