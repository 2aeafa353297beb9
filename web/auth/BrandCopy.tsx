import { BrandMark } from "../app/kit/BrandMark";

interface BrandCopyProps {
  eyebrow: string;
  headline: [string, string];
  text: string;
}

/** The large brand mark and the text block at the head of the sign-in and set-up screens. */
export function BrandCopy({ eyebrow, headline, text }: BrandCopyProps) {
  return (
    <>
      <BrandMark large />
      <div className="login-copy">
        <span className="eyebrow">{eyebrow}</span>
        <h1>
          {headline[0]}
          <br />
          {headline[1]}
        </h1>
        <p>{text}</p>
      </div>
    </>
  );
}
