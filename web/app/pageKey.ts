/** The pages of the application shell; the first five are navigation entries, `profile` is opened by the profile card. */
export type PageKey = "overview" | "devices" | "alerts" | "actions" | "reports" | "profile";

/** The page the application shell opens on. */
export const defaultPage: PageKey = "overview";
