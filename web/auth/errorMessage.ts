/**
 * The text a form shows for a failure: an error object's own message, anything else (such as the plain
 * texts the desktop shell's commands fail with) the form's fallback.
 */
export function errorMessage(failure: unknown, fallback: string): string {
  return failure instanceof Error ? failure.message : fallback;
}
