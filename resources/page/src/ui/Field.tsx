// Labelled form controls: every control has a visible label tied to it by id, and a hint or
// problem text tied to it by aria-describedby.

import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";

export function Field(props: {
  id: string;
  label: string;
  value: string;
  onInput: (value: string) => void;
  problem?: string | undefined;
  hint?: string;
  maxLength?: number | undefined;
  // The widest value in characters: the field is as wide as that, not the whole page.
  chars?: number;
}) {
  const describedBy = props.problem ? `${props.id}-problem` : props.hint ? `${props.id}-hint` : undefined;
  return (
    <div class="form-group">
      <label for={props.id}>{props.label}</label>
      <input
        id={props.id}
        class={props.problem ? "form-control is-invalid" : "form-control"}
        type="text"
        value={props.value}
        maxLength={props.maxLength}
        style={fieldWidth(props.chars ?? props.maxLength)}
        aria-invalid={props.problem ? "true" : undefined}
        aria-describedby={describedBy}
        onInput={(event) => props.onInput((event.currentTarget as HTMLInputElement).value)}
      />
      {props.problem ? (
        <div id={`${props.id}-problem`} class="invalid-feedback">
          {props.problem}
        </div>
      ) : props.hint ? (
        <small id={`${props.id}-hint`} class="form-text text-muted">
          {props.hint}
        </small>
      ) : null}
    </div>
  );
}

// A width that holds `chars` characters beside the field's padding and border.
export function fieldWidth(chars: number | undefined): string | undefined {
  return chars === undefined ? undefined : `max-width: calc(${Math.max(chars, 4)}ch + 2rem)`;
}

export function Select(props: {
  id: string;
  label: string;
  value: string;
  options: ReadonlyArray<{ value: string; label: string }>;
  onChange: (value: string) => void;
  disabled?: boolean;
}) {
  return (
    <div class="form-group">
      <label for={props.id}>{props.label}</label>
      <select
        id={props.id}
        class="form-control"
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange((event.currentTarget as HTMLSelectElement).value)}
      >
        {props.options.map((option) => (
          <option value={option.value}>{option.label}</option>
        ))}
      </select>
    </div>
  );
}

// An on/off setting: a native checkbox, so keyboard and screen readers treat it as one. The
// style sheet draws a check box inside its label, whose padding makes room for it.
export function Switch(props: { id: string; label: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <div class="form-check">
      <CheckLabel id={props.id} label={props.label} checked={props.checked} disabled={props.disabled} onChange={props.onChange} />
    </div>
  );
}

// A check box with its text in the style sheet's structure: the label (padded) holds the input
// and names it through `for`.
export function CheckLabel(props: {
  id: string;
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean | undefined;
}) {
  return (
    <label class="form-check-label" for={props.id}>
      <input
        id={props.id}
        class="form-check-input"
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(event) => props.onChange((event.currentTarget as HTMLInputElement).checked)}
      />
      {props.label}
    </label>
  );
}

// A button disabled while its call runs. A disabled button loses the focus to the page's body, so
// a keyboard user whose call ended (the program's file dialog closed, say) would start again from
// the top: the button that had the focus when it became busy takes it back when the call ends,
// unless the focus has meanwhile gone to another element.
export function BusyButton(props: {
  busy: boolean;
  children: ComponentChildren;
  onClick?: () => void;
  type?: "button" | "submit";
  tone?: "primary" | "secondary" | "danger" | "outline-primary" | "outline-danger";
  small?: boolean;
  label?: string;
}) {
  const button = useRef<HTMLButtonElement>(null);
  const wasBusy = useRef(props.busy);
  const focusedWhenBusy = useRef(false);
  if (props.busy !== wasBusy.current) {
    // Read while rendering, before this render disables the button and the focus leaves it.
    if (props.busy) focusedWhenBusy.current = button.current !== null && document.activeElement === button.current;
    wasBusy.current = props.busy;
  }
  useEffect(() => {
    if (props.busy || !focusedWhenBusy.current) return;
    focusedWhenBusy.current = false;
    const element = button.current;
    const focused = document.activeElement;
    if (element !== null && element.isConnected && (focused === null || focused === document.body)) element.focus();
  }, [props.busy]);
  const size = props.small ? " btn-sm" : "";
  return (
    <button
      ref={button}
      type={props.type ?? "button"}
      class={`btn btn-${props.tone ?? "primary"}${size}`}
      disabled={props.busy}
      aria-busy={props.busy ? "true" : undefined}
      aria-label={props.label}
      onClick={props.onClick}
    >
      {props.children}
      {props.busy ? <span aria-hidden="true"> …</span> : null}
    </button>
  );
}
