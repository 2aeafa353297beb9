import { Activity, Boxes, HardDrive, Network, ShieldCheck, Thermometer } from "lucide-react";
import type { ReactNode } from "react";
import type { DeviceModule } from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";
import { PageHeader } from "../app/kit/PageHeader";

export interface ModuleGroup {
  category: string;
  modules: DeviceModule[];
}

/** Modules gathered by category: groups in the order their category first occurs, modules in stored order. */
export function groupModules(modules: readonly DeviceModule[]): ModuleGroup[] {
  const groups = new Map<string, DeviceModule[]>();
  for (const module of modules) {
    const category = String(module.category);
    const group = groups.get(category);
    if (group) group.push(module);
    else groups.set(category, [module]);
  }
  return [...groups].map(([category, members]) => ({ category, modules: members }));
}

const categories: Readonly<Record<string, { heading: string; icon: () => ReactNode }>> = {
  system: { heading: "System", icon: () => <Activity aria-hidden="true" /> },
  storage: { heading: "Speicher", icon: () => <HardDrive aria-hidden="true" /> },
  network: { heading: "Netzwerk", icon: () => <Network aria-hidden="true" /> },
  hardware: { heading: "Hardware", icon: () => <Thermometer aria-hidden="true" /> },
  virtualization: { heading: "Virtualisierung", icon: () => <Boxes aria-hidden="true" /> },
};

/** Heading of a category; an unknown category is headed by its own key. */
export function categoryHeading(category: string): string {
  return ownEntry(categories, category)?.heading ?? category;
}

function categoryIcon(category: string): ReactNode {
  return ownEntry(categories, category)?.icon() ?? <Activity aria-hidden="true" />;
}

export interface DeviceModulesTabProps {
  /** The device's modules; empty when the workspace holds none for it. */
  modules: readonly DeviceModule[];
  /** Asks for the module in the wanted state; the switch follows once the workspace holds the answer. */
  onToggle?: (module: DeviceModule, enabled: boolean) => Promise<unknown> | void;
}

/** The agent's data-collection modules of a device, grouped by category, each with its switch. */
export function DeviceModulesTab({ modules, onToggle }: DeviceModulesTabProps) {
  async function toggle(module: DeviceModule) {
    try {
      await onToggle?.(module, !module.is_enabled);
    } catch {
      // A refused or unreachable change leaves the switch as it is and says nothing.
    }
  }

  return (
    <div className="detail-stack">
      <PageHeader
        title="Module"
        detail="Steuern Sie, welche Daten der Agent auf diesem Gerät erfasst."
        actions={
          <span className="privacy-note">
            <ShieldCheck aria-hidden="true" /> Änderungen werden sicher an den Agenten übertragen
          </span>
        }
      />
      {groupModules(modules).map((group) => (
        <section className="module-group" key={group.category}>
          <h3>{categoryHeading(group.category)}</h3>
          <div className="module-list">
            {group.modules.map((module) => (
              <div className="module-row" key={module.key}>
                <span className="module-icon">{categoryIcon(group.category)}</span>
                <div>
                  <strong>{module.name}</strong>
                  <p>{module.description}</p>
                  <small>Datenschutzstufe {module.privacy_level}</small>
                </div>
                <button
                  type="button"
                  className={module.is_enabled ? "toggle enabled" : "toggle"}
                  aria-label={`${module.name} ${module.is_enabled ? "deaktivieren" : "aktivieren"}`}
                  aria-pressed={module.is_enabled === true}
                  onClick={() => void toggle(module)}
                >
                  <span />
                </button>
              </div>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
