// Just enough of a document for Preact to render a view in Node: elements with attributes,
// children and listeners, and text nodes. A test finds nodes by tag and attribute, reads the
// text a user would see and clicks buttons, so a view's own markup can be checked.

type Listener = (event: { type: string; target: FakeNode; currentTarget: FakeNode }) => void;

class FakeNode {
  parentNode: FakeElement | null = null;
  get nextSibling(): FakeNode | null {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
}

class FakeText extends FakeNode {
  readonly nodeType = 3;
  constructor(public data: string) {
    super();
  }
}

export class FakeElement extends FakeNode {
  readonly nodeType = 1;
  readonly childNodes: FakeNode[] = [];
  readonly attributes = new Map<string, string>();
  // By lower-case type, with the type as registered (Preact matches the event's type to it).
  private readonly listeners = new Map<string, { type: string; listener: Listener }>();
  // The properties the page sets and reads on form controls.
  checked = false;
  value = "";
  disabled = false;
  constructor(readonly localName: string) {
    super();
  }

  setAttribute(name: string, value: unknown): void {
    this.attributes.set(name, String(value));
  }
  removeAttribute(name: string): void {
    this.attributes.delete(name);
  }
  getAttribute(name: string): string | undefined {
    return this.attributes.get(name);
  }
  addEventListener(type: string, listener: Listener): void {
    this.listeners.set(type.toLowerCase(), { type, listener });
  }
  removeEventListener(type: string): void {
    this.listeners.delete(type.toLowerCase());
  }
  insertBefore(node: FakeNode, before: FakeNode | null): void {
    node.parentNode?.removeChild(node);
    const at = before === null ? -1 : this.childNodes.indexOf(before);
    this.childNodes.splice(at < 0 ? this.childNodes.length : at, 0, node);
    node.parentNode = this;
  }
  appendChild(node: FakeNode): void {
    this.insertBefore(node, null);
  }
  removeChild(node: FakeNode): void {
    this.childNodes.splice(this.childNodes.indexOf(node), 1);
    node.parentNode = null;
  }
  get firstChild(): FakeNode | null {
    return this.childNodes[0] ?? null;
  }

  // Every element below this one, in document order.
  descendants(): FakeElement[] {
    return this.childNodes.flatMap((child) => (child instanceof FakeElement ? [child, ...child.descendants()] : []));
  }
  // The text shown, as a user or a screen reader would meet it.
  get textContent(): string {
    return this.childNodes.map((child) => (child instanceof FakeText ? child.data : (child as FakeElement).textContent)).join("");
  }
  click(): void {
    this.dispatch("click");
  }
  // A user ticking a box or picking an option.
  change(property: "checked" | "value", value: boolean | string): void {
    if (property === "checked") this.checked = value as boolean;
    else this.value = value as string;
    this.dispatch("change");
  }
  private dispatch(type: string): void {
    const found = this.listeners.get(type);
    if (found !== undefined && !this.disabled) found.listener.call(this, { type: found.type, target: this, currentTarget: this });
  }
}

// Installs the document as the global one; the returned function takes it away again.
export function installFakeDocument(): { root: FakeElement; uninstall: () => void } {
  const fake = {
    createElementNS: (_namespace: unknown, name: string) => new FakeElement(name),
    createElement: (name: string) => new FakeElement(name),
    createTextNode: (data: unknown) => new FakeText(String(data)),
  };
  const global = globalThis as { document?: unknown };
  const before = global.document;
  global.document = fake;
  return {
    root: new FakeElement("div"),
    uninstall: () => {
      global.document = before;
    },
  };
}
