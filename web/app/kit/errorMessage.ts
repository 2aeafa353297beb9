/**
 * The text a form shows for a failure: an error object's own message, or the failure itself when it
 * is a text (the desktop shell's commands fail with plain message texts); anything else, and a blank
 * text, gives the form's fallback.
 */
export function errorMessage(failure: unknown, fallback: string): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback;
}
