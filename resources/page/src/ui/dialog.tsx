// The confirm dialog, drawn into the page shell's #modal / #modalContent. It takes the focus,
// keeps Tab inside itself, closes on Escape (as "Cancel") and gives the focus back to where it was.
// The focus starts on the confirming button, but on Cancel when what it confirms is dangerous, so
// that an Enter pressed once too often cancels instead of confirming.

import { render } from "preact";
import { useEffect, useRef } from "preact/hooks";

export interface ConfirmRequest {
  readonly title: string;
  readonly message: string;
  readonly confirmLabel: string;
  readonly danger?: boolean;
}

let closeOpenDialog: ((confirmed: boolean) => void) | undefined;

function ConfirmDialog(props: ConfirmRequest & { onClose: (confirmed: boolean) => void }) {
  const confirmButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => (props.danger ? cancelButton : confirmButton).current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      props.onClose(false);
      return;
    }
    if (event.key !== "Tab" || box.current === null) return;
    const buttons = Array.from(box.current.querySelectorAll<HTMLButtonElement>("button"));
    const first = buttons[0];
    const last = buttons[buttons.length - 1];
    if (first === undefined || last === undefined) return;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div>
      <div class="modal-backdrop show" />
      <div class="modal d-block" role="dialog" aria-modal="true" aria-labelledby="dialogTitle" aria-describedby="dialogMessage" onKeyDown={onKeyDown}>
        <div class="modal-dialog" role="document" ref={box}>
          <div class="modal-content">
            <div class="modal-header">
              <h2 class="modal-title h5" id="dialogTitle">
                {props.title}
              </h2>
            </div>
            <div class="modal-body" id="dialogMessage">
              {props.message}
            </div>
            <div class="modal-footer">
              <button type="button" class="btn btn-secondary" ref={cancelButton} onClick={() => props.onClose(false)}>
                Cancel
              </button>
              <button
                type="button"
                class={props.danger ? "btn btn-danger" : "btn btn-primary"}
                ref={confirmButton}
                onClick={() => props.onClose(true)}
              >
                {props.confirmLabel}
              </button>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

// Asks, and settles true only for the confirm button. Opening another dialog cancels this one.
export function confirmAction(request: ConfirmRequest): Promise<boolean> {
  const host = document.getElementById("modalContent");
  if (host === null) return Promise.resolve(false);
  closeOpenDialog?.(false);
  const returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  return new Promise((resolve) => {
    const close = (confirmed: boolean) => {
      if (closeOpenDialog !== close) return;
      closeOpenDialog = undefined;
      render(null, host);
      if (returnFocus !== null && returnFocus.isConnected) returnFocus.focus();
      resolve(confirmed);
    };
    closeOpenDialog = close;
    render(<ConfirmDialog {...request} onClose={close} />, host);
  });
}

// Cancels an open dialog; the page does so when the route changes.
export function cancelDialog(): void {
  closeOpenDialog?.(false);
}
