// The profile page's two forms as plain steps: the account deletion and the backend address.

import { normalizeBaseUrl } from "../api/settings";
import { errorMessage } from "../app/kit/errorMessage";

const deletionFailedMessage = "Das Konto konnte nicht gelöscht werden.";
const serverAddressFailedMessage = "Die Server-Adresse ist ungültig.";

/** The confirmation the user types: "DELETE" in any case, with blanks around it. */
export function deletionConfirmed(confirmation: string): boolean {
  return confirmation.trim().toUpperCase() === "DELETE";
}

/**
 * Whether "Konto endgültig löschen" is enabled: no deletion running, a password of any characters
 * (blanks too; the backend judges it) and the confirmation typed.
 */
export function canDeleteAccount(password: string, confirmation: string, busy: boolean): boolean {
  return !busy && password !== "" && deletionConfirmed(confirmation);
}

/**
 * Sends the deletion: the password as typed and whether solely owned organisations go too (the typed
 * confirmation only enables the button and is never sent). Resolves with the text the form shows for
 * a failure, or null when the account is gone.
 */
export async function submitAccountDeletion(
  password: string,
  deleteOwnedOrganizations: boolean,
  onDeleteAccount: (password: string, deleteOwnedOrganizations: boolean) => Promise<unknown>,
): Promise<string | null> {
  try {
    await onDeleteAccount(password, deleteOwnedOrganizations);
    return null;
  } catch (failure) {
    return errorMessage(failure, deletionFailedMessage);
  }
}

/**
 * Saves a backend address and signs out: `address` null means the built-in default, a text is checked
 * and normalised first (nothing is stored when it is refused). Resolves with the text the form shows
 * for a failure, or null.
 */
export async function saveServerAddress(
  address: string | null,
  onSaveServer: (address: string | null) => Promise<unknown>,
): Promise<string | null> {
  let normalized: string | null = null;
  if (address !== null) {
    try {
      normalized = normalizeBaseUrl(address);
    } catch (failure) {
      // The URL parser's own message is English and engine-specific; text that is no address at all
      // reads as the form's own text. The address rule's refusals say what is wrong.
      return failure instanceof TypeError
        ? serverAddressFailedMessage
        : errorMessage(failure, serverAddressFailedMessage);
    }
  }
  try {
    await onSaveServer(normalized);
    return null;
  } catch (failure) {
    return errorMessage(failure, serverAddressFailedMessage);
  }
}
