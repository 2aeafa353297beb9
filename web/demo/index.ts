// The demo mode: a complete workspace without a server, the local builders that stand in for the
// backend's answers, and the demo report document.

export { demoNow, secondsAgo } from "./clock";
export { createDemoWorkspace, demoOrganizationId, demoUserId } from "./workspace";
export {
  buildDemoInvitation,
  buildDemoRegistrationCode,
  buildDemoRemoteAction,
  buildDemoReport,
  buildDemoReportSchedule,
  demoActivationCode,
  reportFileName,
} from "./builders";
export { buildDemoReportPdf, escapePdfText } from "./reportDocument";
