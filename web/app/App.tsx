// Placeholder root until the root component lands.
export function App() {
  return <main>Tessaline Control</main>;
}
