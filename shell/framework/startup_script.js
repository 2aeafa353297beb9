(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var apply = Reflect.apply, create = Object.create, defineProperty = Object.defineProperty, keys = Object.keys;
  var freeze = Object.freeze, stringify = JSON.stringify, parse = JSON.parse, toText = String;
  var P = Promise, then = Promise.prototype.then;
  var post = apply(Function.prototype.bind, handler.postMessage, [handler]);
  var keyText = @KEY_TEXT@;
  var byteCommand = create(null);
  @BYTE_COMMANDS@.forEach(function (name) { byteCommand[name] = true; });
  var bytes = typeof window[@BYTES@] === "function" ? window[@BYTES@] : null;
  try { delete window[@BYTES@]; } catch (e) {}
  function data(fields) {
    var d = create(null), names = keys(fields);
    for (var i = 0; i < names.length; i++) d[names[i]] = fields[names[i]];
    return d;
  }
  function rejected(reason) { return new P(function (resolve, reject) { reject(reason); }); }
  var waiting = create(null), next = 0, port = null;
  if (bytes && typeof MessageChannel === "function") {
    var channel = new MessageChannel();
    var eventData = Object.getOwnPropertyDescriptor(MessageEvent.prototype, "data").get;
    port = channel.port2;
    defineProperty(port, "postMessage", data({ value: apply(Function.prototype.bind, port.postMessage, [port]) }));
    channel.port1.onmessage = function (event) {
      var id = apply(eventData, event, []);
      var call = waiting[id];
      if (!call || !call.answer) return;
      delete waiting[id];
      var a = call.answer;
      if (!a[0]) return call.reject(a[1]);
      var value;
      try { value = parsed(call.name, a[1]); } catch (e) { return call.reject(e); }
      if (a[2] && value !== null && typeof value === "object")
        defineProperty(value, a[2], data({ value: a[3], writable: true, enumerable: true, configurable: true }));
      call.resolve(value);
    };
  }
  function viaBytes(name, text) {
    return new P(function (resolve, reject) {
      var id = ++next, call = data({ name: name, resolve: resolve, reject: reject, answer: null });
      waiting[id] = call;
      bytes(text, function (ok, answer, member, payload) {
        call.answer = [ok, answer, member, payload];
        port.postMessage(id);
      });
    });
  }
  function invalidAnswer(name) {
    return "Die Desktop-Schnittstelle hat auf \u201e" + name + "\u201c eine ung\u00fcltige Antwort gegeben.";
  }
  // Throws the failure text (thrown, not returned as a promise, so no page-defined then is looked up).
  function parsed(name, answer) {
    if (typeof answer !== "string") throw invalidAnswer(name);
    try { return parse(answer); } catch (e) { throw invalidAnswer(name); }
  }
  function failed(error) {
    throw error && typeof error.message === "string" ? error.message : toText(error);
  }
  function invoke(cmd, args) {
    var name = toText(cmd), argsText;
    try {
      argsText = args === undefined ? "{}" : stringify(args);
    } catch (e) {
      return rejected("arguments of " + name + " cannot be sent");
    }
    if (typeof argsText !== "string") return rejected("arguments of " + name + " cannot be sent");
    var text = "{\"key\":" + keyText + ",\"cmd\":" + stringify(name) + ",\"args\":" + argsText + "}";
    if (port && byteCommand[name] === true) return viaBytes(name, text);
    return apply(then, post(text), [function (answer) { return parsed(name, answer); }, failed]);
  }
  defineProperty(window, @GLOBAL@, data({
    value: freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false
  }));
})();
