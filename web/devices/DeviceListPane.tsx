import { Plus, Search } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import type { Device, Id } from "../api/records";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { focusLost, focusOn } from "../app/kit/focusReturn";
import { PlatformIcon } from "../app/kit/PlatformIcon";
import { connectionStatusLabel } from "../app/kit/StatusPill";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import { filterCounts, listedDevices, searchText, type ConnectionFilter } from "./deviceList";

export interface DeviceListPaneProps {
  devices: readonly Device[];
  /** The device shown beside the list: marked, and scrolled into view when the list first shows. */
  shownId: Id;
  mayEnroll: boolean;
  onSelect: (deviceId: Id) => void;
  /** The plus button in the title. */
  onEnrol?: () => void;
}

const filters: ReadonlyArray<{ key: ConnectionFilter; label: string }> = [
  { key: "all", label: "Alle" },
  { key: "online", label: "Online" },
  { key: "offline", label: "Offline" },
];

/** One list entry; entries that stay in view are not drawn again while the list changes around them. */
const DeviceEntry = memo(function DeviceEntry({
  device,
  selected,
  onSelect,
  ref,
}: {
  device: Device;
  selected: boolean;
  onSelect: (deviceId: Id) => void;
  ref?: Ref<HTMLButtonElement>;
}) {
  const status = connectionStatusLabel(device.connection_status);
  return (
    <button
      ref={ref}
      type="button"
      className={selected ? "selected" : undefined}
      aria-current={selected ? "true" : undefined}
      onClick={() => onSelect(device.id)}
    >
      <PlatformIcon platform={device.platform} />
      <span>
        <strong>{device.name}</strong>
        <small>{device.hostname}</small>
      </span>
      {/* The dot tells the state by its colour; assistive technology hears its name. */}
      <i
        className={`connection-dot ${device.connection_status}`}
        role={status ? "img" : undefined}
        aria-label={status || undefined}
      />
    </button>
  );
});

/**
 * The list column of the devices page: search, connection filter and the device list. Search and
 * filter live here, so a keystroke redraws the list column and not the device detail beside it.
 *
 * Choosing a device, in this list or on the dashboard, draws the devices page afresh, and the control
 * that had the focus goes with the page it was on: the chosen entry takes the focus instead.
 */
export function DeviceListPane({ devices, shownId, mayEnroll, onSelect, onEnrol }: DeviceListPaneProps) {
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<ConnectionFilter>("all");
  const counts = useMemo(() => filterCounts(devices), [devices]);
  const texts = useMemo(() => devices.map(searchText), [devices]);
  const listed = useMemo(
    () => listedDevices(devices, search, filter, texts),
    [devices, search, filter, texts],
  );
  const shownEntry = useRef<HTMLButtonElement>(null);
  const [listRef, entries] = useWindowedRows({
    items: listed,
    rowKey: idKey,
    rowHeight: 57,
    keepInView: shownId,
    renderRow: (device) => (
      <DeviceEntry
        device={device}
        selected={device.id === shownId}
        onSelect={onSelect}
        ref={device.id === shownId ? shownEntry : undefined}
      />
    ),
  });
  // After the list has brought the chosen entry into view.
  useLayoutEffect(() => {
    if (focusLost()) focusOn(shownEntry.current);
  }, []);

  return (
    <aside className="device-list-pane" aria-label="Geräteliste">
      <div className="device-list-title">
        <div>
          <span className="eyebrow">Inventar</span>
          <h2>Geräte</h2>
        </div>
        {mayEnroll ? (
          <button
            type="button"
            className="icon-button"
            title="Registrierungscode erstellen"
            onClick={onEnrol}
          >
            <Plus aria-hidden="true" />
          </button>
        ) : null}
      </div>
      <label className="search-field">
        <Search aria-hidden="true" />
        <input
          aria-label="Geräte suchen"
          placeholder="Gerät suchen …"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </label>
      <ChoiceRow
        className="device-filter"
        choices={filters.map((option) => ({
          key: option.key,
          label: (
            <>
              {option.label} <span>{counts[option.key]}</span>
            </>
          ),
        }))}
        current={filter}
        onChoose={setFilter}
      />
      <div className="device-list" ref={listRef}>
        {entries}
      </div>
    </aside>
  );
}
