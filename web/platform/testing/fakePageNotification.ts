// A stand-in for the page's `Notification` interface as the shell's notification service installs
// it: the permission state starts as given, `requestPermission` asks the service, and constructing a
// notification sends it to the service, all through the (fake) bridge global.

export interface FakePageNotification {
  /** Every notification constructed, in order. */
  constructed: { title: string; body: string }[];
  /** How often the page asked for permission. */
  requests: number;
}

export function installFakePageNotification(
  initial: NotificationPermission = "default",
): FakePageNotification {
  const fake: FakePageNotification = { constructed: [], requests: 0 };
  let permission: NotificationPermission = initial;

  class PageNotification {
    constructor(title: string, options: NotificationOptions = {}) {
      const body = options.body ?? "";
      fake.constructed.push({ title, body });
      void window.__TESSALINE_BRIDGE__?.invoke("plugin:notification|notify", { options: { title, body } });
    }
    static get permission() {
      return permission;
    }
    static async requestPermission() {
      fake.requests += 1;
      const answer = await window.__TESSALINE_BRIDGE__!.invoke("plugin:notification|request_permission", {});
      permission = answer === "granted" || answer === "denied" ? answer : "default";
      return permission;
    }
  }

  Object.defineProperty(window, "Notification", {
    value: PageNotification,
    writable: true,
    configurable: true,
  });
  return fake;
}

/** Takes the interface away again. */
export function removePageNotification() {
  Reflect.deleteProperty(window, "Notification");
}
