/**
 * For a handler's promise whose failure the caller deliberately shows nothing for (row buttons, dialogs
 * that stay open): handling it keeps the failure from surfacing as an unhandled rejection.
 */
export function ignoreFailure(): void {}
