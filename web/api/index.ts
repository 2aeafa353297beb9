// The backend API client and session: the one entry the rest of the client imports from.

export * from "./records";
export * from "./errors";
export * from "./settings";
export * from "./tokenStore";
export * from "./client";
